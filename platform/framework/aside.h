// Work the window need not wait for: a blocking call (a script that waits for a program
// to say whether it started, say) runs on a thread of its own, and what came of it is
// handed back to the main thread through the event loop.
#pragma once

#include <exception>
#include <functional>

namespace fw {

// Runs `work` on a thread of its own. Once it has ended, `done` runs on the main thread
// through the event loop, inside the exception boundary, with what `work` threw (nullptr
// when nothing). Work still under way when the event loop ends is waited for, and what
// came of it dropped.
void RunAside(std::function<void()> work, std::function<void(std::exception_ptr)> done);

// Waits until the work handed to RunAside so far has ended, and runs the `done` of each
// here, on the main thread (for tests, which run no event loop).
void FinishWorkAside();

namespace detail {
// The end of the event loop: waits for the work under way, drops its `done`.
void EndWorkAside();
}  // namespace detail

}  // namespace fw
