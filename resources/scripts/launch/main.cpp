// Launch script 168: the program hands it the launch record on standard input.
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

#include "resources/scripts/launch/script168.h"

namespace {

// A launch record is small; anything near this size is not one.
constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

int main() {
  try {
    std::string input;
    char buf[4096];
    for (;;) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::cerr << "168: refused: cannot read standard input\n";
        return launchscript::kExitRefused;
      }
      if (n == 0) break;
      input.append(buf, static_cast<std::size_t>(n));
      if (input.size() > kMaxInput) {
        std::cerr << "168: refused: the input is too large for a launch record\n";
        return launchscript::kExitRefused;
      }
    }
    return launchscript::RunLaunchScript(input, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "168: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "168: unexpected failure\n";
  }
  return launchscript::kExitCannotStart;
}
