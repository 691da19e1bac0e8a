// libFuzzer harness: the JellyfiSSH importer on an arbitrary bookmark file.
#include <cstdint>

#include "fuzz/fuzz_import_common.h"
#include "import/JellyfisshImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static importfuzz::Harness harness("JellyFiSSH/jellyfiSSHr12_bm.xml");
  JellyfisshImport import;
  harness.Run(import, data, size);
  return 0;
}
