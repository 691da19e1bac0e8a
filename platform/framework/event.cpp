/*
 * Keeps one process-wide unhandled-exception handler in a function-local static and sends escaped
 * exceptions to it. When no handler is set, a message box shows the exception instead.
 * ExceptionMessage turns an exception_ptr into text for both paths.
 */
#include "platform/framework/event.h"

#include <cstdio>
#include <typeinfo>

#include "platform/framework/services.h"

namespace fw {
namespace {

UnhandledExceptionHandler& Handler() {
  static UnhandledExceptionHandler handler;
  return handler;
}

void DefaultHandler(std::exception_ptr error) {
  MsgBox("An exception was not handled: " + ExceptionMessage(error));
}

}  // namespace

void SetUnhandledExceptionHandler(UnhandledExceptionHandler handler) {
  Handler() = std::move(handler);
}

std::string ExceptionMessage(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown exception";
}

void HandleUnhandledException(std::exception_ptr error) noexcept {
  try {
    // An empty std::function means no handler was ever set or an empty one was installed, so the
    // default message box runs.
    if (auto& handler = Handler()) {
      handler(error);
    } else {
      DefaultHandler(error);
    }
  } catch (...) {
    // The handler itself failed; there is nobody left to tell but the terminal.
    std::fprintf(stderr, "Unhandled exception: %s\n", ExceptionMessage(error).c_str());
  }
}

}  // namespace fw
