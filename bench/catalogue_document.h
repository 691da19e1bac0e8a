// A catalogue-shaped preferences document for the property-list benchmarks: nested
// folders of connections in the "Connections" array, plus the other root keys the
// preferences store keeps. Deterministic: the same arguments give the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace plistbench {

struct CatalogueShape {
  int topFolders = 100;           // folders directly in "Connections"
  int subFoldersPerTop = 9;       // folders inside each top-level folder
  int connectionsPerFolder = 10;  // connections in every folder
};

// Writes the document to `path` through the property-list classes, as the program
// saves its preferences. Returns the file's size in bytes, or 0 on failure.
std::size_t WriteCatalogue(const std::string& path, const CatalogueShape& shape = {});

}  // namespace plistbench
