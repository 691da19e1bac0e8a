// libFuzzer harness: the TelnetLauncher importer, passwords included, on an arbitrary
// preferences file.
#include <cstdint>

#include "fuzz/fuzz_import_common.h"
#include "import/TelnetLauncherImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static importfuzz::Harness harness("TelnetLauncher/Preferences");
  TelnetLauncherImport import;
  harness.Run(import, data, size);
  return 0;
}
