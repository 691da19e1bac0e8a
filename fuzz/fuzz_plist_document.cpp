// libFuzzer harness: a document loaded from a file, saved, loaded again and saved
// again. The second save must equal the first: what one save writes reads back
// unchanged, so a file never drifts or grows from save to save.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A binary file goes through plistutil, another program; not ours to fuzz here.
  if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) return 0;

  const std::string in = plistfuzz::ScratchFile("doc-in.plist");
  const std::string first = plistfuzz::ScratchFile("doc-first.plist");
  const std::string second = plistfuzz::ScratchFile("doc-second.plist");
  plistfuzz::WriteBytes(in, data, size);
  std::remove(first.c_str());
  std::remove(second.c_str());

  {
    plist doc{fw::FolderItem(in)};
    plistfuzz::CheckTree(doc.root);
    doc.Find("a");
    doc.FindNext("a");
    doc.savePath = fw::FolderItem(first);
    doc.Save(true);
  }
  if (!fw::FolderItem(first).Exists()) return 0;

  {
    plist doc{fw::FolderItem(first)};
    if (doc.error) plistfuzz::Fail("a saved file does not load: " + doc.errorMessage);
    plistfuzz::CheckTree(doc.root);
    doc.savePath = fw::FolderItem(second);
    doc.Save(true);
  }
  const std::string a = plistfuzz::ReadBytes(first);
  const std::string b = plistfuzz::ReadBytes(second);
  if (a != b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    plistfuzz::Fail("second save differs from the first at byte " + std::to_string(at));
  }
  return 0;
}
