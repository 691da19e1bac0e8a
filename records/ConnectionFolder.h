// One folder of the catalogue. Its children and open state belong to its tree node.
#pragma once

#include <string>

class ConnectionFolder {
 public:
  std::string Label;
  std::string Notes;
};
