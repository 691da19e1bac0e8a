// Shared by the import harnesses: the program's main window on the headless toolkit,
// an in-memory keyring holding a few network passwords, a counting identity maker and
// a private Preferences folder; then one import of the fuzzed source per input, with
// checks of the tree it leaves.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/Window1.h"
#include "catalogue/Controller.h"
#include "catalogue/Prefs.h"
#include "controls/EnhancedTreeView.h"
#include "fuzz/fuzz_common.h"
#include "import/BaseImport.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/application.h"
#include "platform/framework/toolkit_testing.h"
#include "platform/framework/treeview.h"

// What the toolkit and the font library keep for the whole run is no leak of an input.
// Defined once per harness program: each includes this header from its one source.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\n";
}
extern "C" __attribute__((used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}

namespace importfuzz {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "import invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Every node is a folder holding a folder record or an entry holding a connection
// with an identity, and shows its record's label.
inline void CheckTree(const std::shared_ptr<fw::TreeViewNode>& node, int depth = 0) {
  if (depth > 3) Fail("an import nests deeper than root, group and bookmark");
  if (node->HasExpander()) {
    auto folder = node->ItemData<ConnectionFolder>();
    if (!folder || folder->Label != node->Text()) Fail("folder node without its folder");
    for (int i = 0; i < node->NodeCount(); ++i) CheckTree(node->Node(i), depth + 1);
  } else {
    auto conn = node->ItemData<Connection>();
    if (!conn || conn->Label != node->Text()) Fail("entry node without its connection");
    if (conn->UID.size() != 32) Fail("connection without identity");
    if (node->NodeCount() != 0) Fail("a connection holds entries");
  }
}

class Harness {
 public:
  // `source`: the file the importer reads, relative to the Preferences folder.
  explicit Harness(const std::string& source) {
    const std::string& dir = plistfuzz::ScratchDir();
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    path_ = dir + "/" + source;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());

    fw::StartToolkitForTests();
    auto keyring = std::make_shared<desktop::MemoryKeyringBackend>();
    keyring->AddInternetPassword({"pat", "p.example", "ssh", 22}, "ssh secret");
    keyring->AddInternetPassword({"rae", "r.example", "telnet", 23}, "telnet secret");
    keyring->AddInternetPassword({"", "", "", 0}, "empty");
    desktop::SetKeyringBackendForTesting(keyring);
    Controller::SetGuidMaker([this](bool) {
      char uid[33];
      std::snprintf(uid, sizeof uid, "%032llX", ++guids_);
      return std::string(uid);
    });
    Controller::SetMainWindowAccessor(
        [] { return std::shared_ptr<fw::Window>(Window1::Shared()); });
    Window1::Shared();
    // libFuzzer ends with exit(): the windows and the modules' pictures must go while
    // the toolkit is still whole, as the program's own finalisation does.
    std::atexit([] {
      for (int i = fw::WindowCount() - 1; i >= 0; --i) fw::WindowAt(i)->Close();
      fw::ProcessEvents();
      Controller::SetMainWindowAccessor(nullptr);
      Controller::ConnectionList.reset();
      Controller::FolderPic.reset();
      Controller::DocumentPic.reset();
      Prefs::prefsPlist.reset();
    });
  }

  void Run(BaseImport& import, const std::uint8_t* data, std::size_t size) {
    plistfuzz::WriteBytes(path_, data, size);
    auto& tree = Window1::Shared()->Get<EnhancedTreeView>("TreeView1");
    try {
      import.Process(true);
    } catch (...) {
      // The import window shows its one message for whatever happens here.
    }
    if (tree.RootNodeCount() > 1) Fail("one run added more than one root folder");
    if (tree.RootNodeCount() == 1) {
      if (tree.RootNodes(0) != import.RootNode) Fail("the root folder is not RootNode");
      CheckTree(tree.RootNodes(0));
    }
    while (tree.RowCount() > 0) tree.RemoveNode(0);
  }

 private:
  std::string path_;
  unsigned long long guids_ = 0;
};

}  // namespace importfuzz
