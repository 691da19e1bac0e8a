// Launch script 168: the program hands it the launch record on standard input.
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "resources/scripts/launch/exec_file.h"
#include "resources/scripts/launch/exec_mode.h"
#include "resources/scripts/launch/launch_record.h"
#include "resources/scripts/launch/script168.h"
#include "resources/scripts/launch/system.h"

namespace {

// A launch record is small; anything near this size is not one.
constexpr std::size_t kMaxInput = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  try {
    // Both modes may hold a password: the launch while it hands it on, the exec mode in
    // the terminal while it gives it to the client.
    launchscript::KeepSecretsFromDumps();
    if (argc == 3 && std::string_view(argv[1]) == launchscript::kExecOption) {
      return launchscript::RunExecFile(argv[2], std::cerr);
    }
    std::string input;
    // Room for the largest input, so that no grown buffer leaves a copy behind.
    input.reserve(kMaxInput + 4096);
    char buf[4096];
    for (;;) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::cerr << launchscript::kMessagePrefix << "refused: cannot read standard input\n";
        return launchscript::kExitRefused;
      }
      if (n == 0) break;
      input.append(buf, static_cast<std::size_t>(n));
      explicit_bzero(buf, sizeof buf);
      if (input.size() > kMaxInput) {
        launchscript::WipeText(input);
        std::cerr << launchscript::kMessagePrefix
                  << "refused: the input is too large for a launch record\n";
        return launchscript::kExitRefused;
      }
    }
    return launchscript::RunLaunchScript(input, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << launchscript::kMessagePrefix << e.what() << "\n";
  } catch (...) {
    std::cerr << launchscript::kMessagePrefix << "unexpected failure\n";
  }
  return launchscript::kExitCannotStart;
}
