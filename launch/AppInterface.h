// What opening a connection asks of a launcher.
#pragma once

#include <memory>
#include <string>

#include "records/Connection.h"

class AppInterface {
 public:
  virtual ~AppInterface() = default;
  virtual void Process(const std::shared_ptr<Connection>& conn, const std::string& pass) = 0;
};
