// libFuzzer harness: the line reader on arbitrary text, then the writer, the cursor
// walk and the dump over whatever tree it made.
#include <cstdint>

#include "fuzz/fuzz_common.h"

namespace {

// Installed once for the whole run: every paste reads empty text and every copy only adds its
// length to size_, so clipboard use by the reader stays inside the process.
class NullClipboard : public plistClipboard {
 public:
  std::string GetText() override { return {}; }
  void SetText(const std::string& text) override { size_ += text.size(); }

 private:
  std::size_t size_ = 0;
};

// Visits every key through the node's own cursor (MoveFirst, CurrentKey, MoveNext), going into
// dict and array children only down to depth 600, which bounds the recursion on deeply nested
// input.
void WalkCursor(const std::shared_ptr<plistDict>& node, int depth) {
  node->MoveFirst();
  while (!node->eof && node->count() > 0) {
    std::string key = node->CurrentKey();
    // CurrentKey may itself set eof, so eof is checked again before the key is used.
    if (node->eof) break;
    std::string type = node->GetType(key);
    if ((type == "dict" || type == "array") && depth < 600) WalkCursor(node->child(key), depth + 1);
    node->MoveNext();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Runs on the first input only; the static keeps the installed clipboard for all later inputs.
  static const bool installed = [] {
    plistClipboard::Install(std::make_shared<NullClipboard>());
    return true;
  }();
  (void)installed;

  const std::string in = plistfuzz::ScratchFile("reader-in");
  plistfuzz::WriteBytes(in, data, size);
  auto stream = fw::TextInputStream::Open(in);
  if (!stream) std::abort();

  auto node = std::make_shared<plistDict>();
  node->Load(stream.get(), "root", false, nullptr, nullptr, true);
  stream->Close();

  plistfuzz::CheckTree(node);
  // Writing to /dev/null checks only that the writer gets through the tree, not what it writes.
  auto out = fw::TextOutputStream::Create("/dev/null");
  if (out) node->Write(*out, 1);
  WalkCursor(node, 0);
  node->Dump(1);
  return 0;
}
