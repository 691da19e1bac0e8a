// Saves as the program saves, for a test that watches the order of what reaches the
// disk from outside (io_order_preload.c), and is killed holding a binary document, for
// the test of what a start cleans up:
//   plist_save_probe save FILE [named]      changes the document FILE and saves it
//   plist_save_probe copy FILE NEW [named]  copies FILE where nothing is, to NEW
//   plist_save_probe killed FILE            loads the document FILE and is killed (SIGKILL)
// "named" takes the named new files of a file system without unnamed ones. Exit status
// 0 when it worked.
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/text_stream.h"
#include "plist/plist.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string last = argv[argc - 1];
  if (last == "named") fw::TextOutputStream::UseUnnamedFilesForTesting(false);
  if (mode == "save") {
    plist doc{fw::FolderItem(argv[2])};
    if (doc.error) return 3;
    doc.root->SetString("a", "changed");
    doc.Save(true);
    if (doc.error) std::fprintf(stderr, "%s\n", doc.errorMessage.c_str());
    return doc.error ? 1 : 0;
  }
  if (mode == "killed") {
    // What a binary document leaves when nothing of the program runs to its end.
    plist doc{fw::FolderItem(argv[2])};
    std::raise(SIGKILL);
  }
  if (mode == "copy" && argc >= 4) {
    return fw::FolderItem(argv[2]).CopyFileToNew(fw::FolderItem(argv[3])) ? 0 : 1;
  }
  return 2;
}
