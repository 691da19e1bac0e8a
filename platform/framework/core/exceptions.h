// The framework's exception types. Checked lookups throw these; the framework layer
// catches whatever escapes an event and hands it to its one unhandled-exception handler.
#pragma once

#include <stdexcept>
#include <string>

namespace fw {

class RuntimeException : public std::runtime_error {
 public:
  explicit RuntimeException(const std::string& message) : std::runtime_error(message) {}
};

class NilObjectException : public RuntimeException {
 public:
  explicit NilObjectException(const std::string& message = "Nil object")
      : RuntimeException(message) {}
};

class OutOfBoundsException : public RuntimeException {
 public:
  explicit OutOfBoundsException(const std::string& message = "Out of bounds")
      : RuntimeException(message) {}
};

class TypeMismatchException : public RuntimeException {
 public:
  explicit TypeMismatchException(const std::string& message = "Type mismatch")
      : RuntimeException(message) {}
};

}  // namespace fw
