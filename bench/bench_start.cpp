// The program's start, measured from outside: bench_catalogue runs this as a child, as
// the program itself starts (the real start-up routine on the runnable tree's plug-in
// and resources), and times it from its launch to the line it prints once the main
// window is shown. The line gives the peak memory then, and how long the start-up
// routine took from its call until the window was shown (the window's open, the load of
// the catalogue, the tree, the index and the tray menu):
//
//   shown peak_kb=<VmHWM> window_us=<microseconds>
//
// Passwords come from an in-memory keyring, so no keyring service takes part; the tray
// menu is kept as on a desktop with a tray.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/desktop/ns_status_item_mbs.h"
#include "platform/framework/application.h"

namespace {

long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  desktop::SetKeyringBackendForTesting(std::make_shared<desktop::MemoryKeyringBackend>());
  // The tray menu is kept as a desktop with a tray keeps it.
  desktop::NSStatusItemMBS::SetActAsShownForTesting(true);
  return fw::Run(argc, argv, [] {
    const auto start = std::chrono::steady_clock::now();
    Startup::StartupRoutine();
    // The window's show and first paint are events of their own.
    fw::ProcessEvents();
    fw::ProcessEvents();
    const auto shown = std::chrono::steady_clock::now();
    const long long windowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(shown - start).count();
    std::printf("shown peak_kb=%ld window_us=%lld\n", PeakKilobytes(), windowUs);
    std::fflush(stdout);
    // The measurement ends here: quitting would save once more.
    ::_exit(0);
  });
}
