// The one exception boundary of the layer. Every event and handler the layer raises
// runs through RaiseEvent, so no C++ exception ever unwinds into Qt: whatever escapes
// goes to the one unhandled-exception handler, and the program goes on.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace fw {

using UnhandledExceptionHandler = std::function<void(std::exception_ptr)>;

// Replaces the handler; an empty one restores the default (a message box naming the
// exception, after which the program goes on).
void SetUnhandledExceptionHandler(UnhandledExceptionHandler handler);

// Hands `error` to the handler. Never throws: a handler that throws is reported on
// standard error and otherwise ignored.
void HandleUnhandledException(std::exception_ptr error) noexcept;

// The message of an exception: what() for a std::exception, a fixed text otherwise.
std::string ExceptionMessage(std::exception_ptr error);

// Runs an event or handler that returns nothing.
template <class F>
requires std::is_void_v<std::invoke_result_t<F>>
void RaiseEvent(F&& event) noexcept {
  try {
    std::forward<F>(event)();
  } catch (...) {
    HandleUnhandledException(std::current_exception());
  }
}

// Runs an event or handler with a result; `fallback` is the result when it throws.
template <class F, class R>
requires(!std::is_void_v<std::invoke_result_t<F>>) R RaiseEvent(F&& event, R fallback)
noexcept {
  try {
    return std::forward<F>(event)();
  } catch (...) {
    HandleUnhandledException(std::current_exception());
    return fallback;
  }
}

}  // namespace fw
