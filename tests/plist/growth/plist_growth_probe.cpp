// Saves and reloads a document holding one long text, for a test that counts the
// instructions this takes under callgrind, plistutil's included (plist_growth_test.cpp):
//   plist_growth_probe text|binary UNIT COUNT FOLDER
// The text is UNIT repeated COUNT times. It is written twice, as the catalogue holds a
// Notes field (the lines of a connection written by the save's walk) and as a plain
// value of the document. Exit status 0 when the text came back whole.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/shell.h"
#include "platform/framework/core/text_stream.h"
#include "plist/plist.h"

namespace {

const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<string>x</string>\n</dict>\n</plist>\n";

class OneConnection : public plistElementSource {
 public:
  explicit OneConnection(const std::string& notes) : notes_(notes) {}
  bool Empty() override { return false; }
  void WriteElements(plistLines& out, std::int32_t level) override {
    out.Open(level, "dict", false);
    out.KeysAndStrings(level + 1, {{"Label", "log"}, {"Notes", notes_}});
    out.Close(level, "dict");
  }

 private:
  const std::string& notes_;
};

// The save of the text and the next start's load of it.
int SaveAndLoad(const std::string& path, const std::string& text) {
  {
    plist doc{fw::FolderItem(path)};
    if (doc.error) return 3;
    doc.root->SetString("Notes", text);
    doc.root->AddArray("Connections");
    doc.root->child("Connections")->SetElementSource(std::make_shared<OneConnection>(text));
    doc.Save(true);
    doc.root->child("Connections")->SetElementSource(nullptr);
    if (doc.error) {
      std::fprintf(stderr, "save: %s\n", doc.errorMessage.c_str());
      return 1;
    }
  }
  plist back{fw::FolderItem(path)};
  if (back.error || back.incomplete()) {
    std::fprintf(stderr, "load: %s\n", back.errorMessage.c_str());
    return 1;
  }
  const auto connection = back.root->child("Connections")->index(0);
  if (back.root->GetString("Notes") != text || !connection ||
      connection->GetString("Notes") != text) {
    std::fprintf(stderr, "the text did not come back whole\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string mode = argv[1];
  const std::string unit = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);
  const fw::FolderItem folder(argv[4]);
  const std::string path = folder.Child("A.plist").Path();
  std::string text;
  text.reserve(unit.size() * static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) text += unit;

  {
    auto out = fw::TextOutputStream::Create(mode == "binary" ? path + ".xml" : path);
    if (!out) return 2;
    out->Write(kHead);
    if (!out->Close()) return 2;
  }
  if (mode == "binary") {
    const fw::ShellResult made =
        fw::Shell::Execute({"plistutil", "-i", path + ".xml", "-o", path, "-f", "bin"});
    std::remove((path + ".xml").c_str());
    if (made.exit_status != 0) return 2;
  }
  return SaveAndLoad(path, text);
}
