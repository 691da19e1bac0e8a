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

// Running a bundled script failed: it is missing or not executable, could not be
// started, ended with a non-zero status or a signal, or ran past its time limit.
class ScriptException : public RuntimeException {
 public:
  enum class Reason { NotFound, NotExecutable, StartFailed, Failed, Killed, TimedOut };
  ScriptException(Reason reason, const std::string& message)
      : RuntimeException(message), reason_(reason) {}
  // `detail`: the reason the script itself gave, already part of `message`.
  ScriptException(Reason reason, const std::string& message, const std::string& detail)
      : RuntimeException(message), reason_(reason), detail_(detail) {}
  Reason reason() const { return reason_; }
  // The last line the script wrote to its standard error before failing, cleaned for
  // display; empty when it said nothing (or never ran).
  const std::string& detail() const { return detail_; }

 private:
  Reason reason_;
  std::string detail_;
};

// An XML source is missing, unreadable or not well-formed.
class XmlException : public RuntimeException {
 public:
  explicit XmlException(const std::string& message) : RuntimeException(message) {}
};

}  // namespace fw
