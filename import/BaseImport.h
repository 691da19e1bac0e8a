// The base of the bookmark importers: the three steps by which imported entries reach
// the catalogue tree (a root folder at the end of the top level, folders in it,
// connections in the current folder). Each importer reads its source in Process and
// calls them. An import only adds: every run makes a new root folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "records/Connection.h"
#include "records/ConnectionFolder.h"

namespace fw {
class TreeViewNode;
}

class BaseImport {
 public:
  virtual ~BaseImport() = default;

  // The root folder of the current run, set by AddRootFolder.
  std::shared_ptr<fw::TreeViewNode> RootNode;
  // The folder that takes the next connection, set by AddFolder (or by an importer
  // returning to a folder it made in the same run).
  std::shared_ptr<fw::TreeViewNode> CurrentNode;
  // Whether this importer can copy passwords; the import window shows its password
  // group only then.
  bool CanImportPasswords = false;
  bool Cancelled = false;  // nothing sets or reads it

  // Appends a folder labelled after the source program ("%s Import") as the last
  // top-level entry and makes it RootNode. Selection and open states stay.
  virtual void AddRootFolder(const std::string& name);
  // Appends the folder as the last child of RootNode and makes it CurrentNode;
  // fw::NilObjectException before AddRootFolder.
  virtual void AddFolder(const std::shared_ptr<ConnectionFolder>& folder);
  // Appends the connection as the last child of CurrentNode (the flag has no effect);
  // fw::NilObjectException while no folder is current.
  virtual void AddConnection(const std::shared_ptr<Connection>& connection, bool flag);
  // Runs the import; the base does nothing. Every failure propagates to the caller.
  virtual void Process(bool importPasswords);

 protected:
  // The text with ASCII capitals made small: the sources' keywords are ASCII, and a
  // wider case mapping could turn other letters into them.
  static std::string Lowercase(const std::string& text);
  // An imported text as the catalogue keeps texts: each line break (CR LF, LF or CR) as
  // one CR, as the detail pane stores a typed one and the catalogue file reads it back.
  static std::string StoredText(const std::string& text);
  // Whether the main window's encryption pop-up offers `name`.
  static bool EncryptionOffered(const std::string& name);
  // What a successful run ends with: the save, then the index of connections and the
  // status-bar menu rebuilt.
  static void FinishImport();
};
