// The preferences store through a real file in a private Preferences folder: first
// start, the round trip of a catalogue with its settings, damaged and unreadable files,
// and the detail pane's layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/TreeViewTraverser.h"
#include "catalogue_fixture.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/shell.h"
#include "plist/plist.h"
#include "tests/support/test_support.h"

namespace catalogue_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::Holdings;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A preferences file whose root dict holds `body` (lines of keys and values).
std::string PrefsText(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         body + "</dict>\n</plist>\n";
}

std::string ConnEntry(const std::string& label, const std::string& extra = "") {
  return "<dict>\n<key>Label</key>\n<string>" + label + "</string>\n<key>Address</key>\n<string>" +
         label + ".example</string>\n" + extra + "</dict>\n";
}

class PrefsTest : public CatalogueTest {
 protected:
  // Quits and starts again: a new main window, the document loaded afresh.
  void Restart() {
    window_->Close();
    window_ = fw::Window::Create<TestMainWindow>();
    Prefs::prefsPlist = nullptr;
    Open();
  }
  // The saved file as another reader sees it.
  std::shared_ptr<plist> Saved() {
    auto doc = std::make_shared<plist>(fw::FolderItem(PrefsPath().string()));
    EXPECT_FALSE(doc->error) << doc->errorMessage;
    return doc;
  }
  fs::path DamagedPath() const {
    return config_ / (std::string(Prefs::kPrefsFileName) + Prefs::kDamagedSuffix);
  }
  // Starts again on a catalogue file holding `text`, with no copy kept aside and no
  // message shown yet.
  void RestartWith(const std::string& text) {
    WriteFile(PrefsPath(), text);
    fs::remove(DamagedPath());
    messages_.clear();
    Restart();
  }
};

TEST_F(PrefsTest, FirstStartGivesDefaultsAndTheFirstSaveCreatesTheFile) {
  Open();
  EXPECT_EQ(Tree().RowCount(), 0);
  EXPECT_EQ(Tree().SelectedIndex(), -1);
  EXPECT_EQ(AppPopup().ListCount(), 10);
  EXPECT_EQ(AppPopup().ListIndex(), 0);
  EXPECT_TRUE(Controller::DetailVisible());
  EXPECT_TRUE(Controller::StatusMenuVisible());
  EXPECT_TRUE(Controller::DockMenuVisible());
  EXPECT_EQ(window_->Height(), 664);
  EXPECT_FALSE(fs::exists(PrefsPath()));

  Controller::SavePrefs(nullptr);
  auto doc = Saved();
  auto& root = *doc->root;
  EXPECT_EQ(root.GetType("Connections"), "array");
  EXPECT_EQ(root.child("Connections")->count(), 0);
  EXPECT_EQ(root.GetInteger("SelectedNode", 99), -1);
  EXPECT_EQ(root.GetInteger("AppPopupMenu", 99), 0);
  for (const char* key : {"DetailVisible", "StatusMenuVisible", "DockMenuVisible"}) {
    EXPECT_EQ(root.GetType(key), "boolean") << key;
    EXPECT_TRUE(root.GetBoolean(key, false)) << key;
  }
  auto win = root.child("Win");
  EXPECT_EQ(win->GetString("windowName"), "Portulan");
  EXPECT_EQ(win->child("WindowPos")->GetInteger("width"), 400);
  EXPECT_EQ(win->child("WindowPos")->GetInteger("height"), 664);
  EXPECT_FALSE(fs::exists(DamagedPath()));
}

TEST_F(PrefsTest, CatalogueAndSettingsSurviveSaveAndLoad) {
  Open();
  auto work = Folder("Work");
  auto inner = Folder("Inner", work, false);
  auto deep = Conn("deep", inner);
  Record(deep)->Commands = {"cd /srv", "", "tail -f log"};
  // Multi-line fields keep their line breaks as carriage returns.
  Record(deep)->Notes = "line one\rline two <&>";
  Record(deep)->Port = "2222";
  Record(deep)->Type = "SFTP";
  Record(deep)->EscapeChar = "~";
  Conn("top");
  Folder("", nullptr, true);   // an empty label is a folder like any other
  Tree().SetSelectedIndex(2);  // "top": Work, Inner, top (deep is hidden)
  AppPopup().ListIndex(false, 8);
  Controller::SetDetailVisible(false);
  window_->SetWidth(512);
  window_->SetHeight(600);
  const auto before = Rows();
  const auto deep_record = *Record(deep);
  Controller::SavePrefs(nullptr);
  Controller::SavePrefs(nullptr);  // twice: entries are never repeated

  Restart();
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Tree().RootNodeCount(), 3);
  auto work2 = Tree().RootNodes(0);
  EXPECT_TRUE(work2->Expanded());
  auto inner2 = work2->Node(0);
  EXPECT_TRUE(inner2->HasExpander());
  EXPECT_FALSE(inner2->Expanded());
  ASSERT_EQ(inner2->NodeCount(), 1);
  const Connection& loaded = *Record(inner2->Node(0));
  EXPECT_EQ(loaded.UID, deep_record.UID);
  EXPECT_EQ(loaded.Label, "deep");
  EXPECT_EQ(loaded.Notes, deep_record.Notes);
  EXPECT_EQ(loaded.Address, "deep.example");
  EXPECT_EQ(loaded.Commands, deep_record.Commands);
  EXPECT_EQ(loaded.Port, "2222");
  EXPECT_EQ(loaded.Type, "SFTP");
  EXPECT_EQ(loaded.Version, "Auto");
  EXPECT_EQ(loaded.EscapeChar, "~");
  EXPECT_EQ(Tree().RootNodes(2)->Text(), "");
  EXPECT_TRUE(Tree().RootNodes(2)->HasExpander());

  EXPECT_EQ(Tree().SelectedIndex(), 2);
  EXPECT_EQ(AppPopup().ListIndex(), 8);
  EXPECT_FALSE(Controller::DetailVisible());
  EXPECT_FALSE(window_->pane->Visible());
  EXPECT_EQ(window_->Width(), 512);
  EXPECT_EQ(window_->Height(), 600);
  EXPECT_EQ(window_->Title(), "Portulan");
  // The index is rebuilt by the load.
  ASSERT_TRUE(Controller::ConnectionList);
  EXPECT_EQ(Controller::ConnectionList->size(), 2u);
}

// A save writes over the entries of the last one where the catalogue kept them: after
// any change, and from a file of another layout, the file is the one a save into an
// empty array writes.
TEST_F(PrefsTest, SavesAfterChangesWriteWhatASaveFromScratchWrites) {
  const std::string odd =
      "<key>Connections</key>\n<array>\n"
      "<dict>\n<key>Address</key>\n<string>first.example</string>\n<key>Label</key>\n"
      "<string>first</string>\n<key>Extra</key>\n<string>x</string>\n</dict>\n"
      "<dict>\n<key>Label</key>\n<string>box</string>\n<key>Expanded</key>\n<false/>\n"
      "<key>Notes</key>\n<string>n</string>\n<key>Childs</key>\n<array>\n" +
      ConnEntry("inside") + "</array>\n</dict>\n</array>\n";
  WriteFile(PrefsPath(), PrefsText(odd));
  Open();
  auto fromScratch = [this] {
    const std::string written = ReadFile(PrefsPath());
    Prefs::prefsPlist->root->Remove("Connections");
    Controller::SavePrefs(nullptr);
    return std::make_pair(written, ReadFile(PrefsPath()));
  };
  auto folder = Tree().RootNodes(1);
  const std::vector<std::function<void()>> changes = {
      [] {},  // the first save over entries of another layout
      [&] { Conn("added", folder); },
      [&] { Conn("top"); },
      [&] { Tree().RemoveNode(0); },  // "first" goes: every later entry moves up
      [&] {
        Record(folder->Node(0))->Label = "renamed";
        Record(folder->Node(0))->Commands = {"uptime", "df -h"};
      },
      [&] { Record(folder->Node(0))->Commands.clear(); },
      [&] {
        auto inner = Folder("inner", folder);
        Conn("deep", inner);
      },
      [&] {
        folder->SetExpanded(true);  // its rows show, so they can be removed
        while (folder->NodeCount() > 0) Tree().RemoveNode(folder->Node(0)->Index());
      },
      [&] { Folder("empty"); },
      [&] {
        while (Tree().RootNodeCount() > 0) Tree().RemoveNode(0);
      },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    Controller::SavePrefs(nullptr);
    const auto [written, scratch] = fromScratch();
    EXPECT_EQ(written, scratch) << "change " << i;
  }
}

// The catalogue goes from the tree straight into the file: the bytes are those of the
// entries a walk into the document's array makes, written by the document itself, for
// every kind of entry and text, and for a folder about to change its open state.
TEST_F(PrefsTest, SaveWritesTheBytesOfTheEntriesAWalkMakes) {
  Open();
  auto outer = Folder("outer <top> & co", nullptr, true);
  auto inner = Folder("", outer, false);
  Folder("empty folder", outer, true);
  Folder("closed empty", nullptr, false);
  auto plain = Conn("plain", inner);
  auto odd = Conn("odd", outer);
  Record(odd)->Notes = "line one\rline two\nthree <b> & </b>";
  Record(odd)->Commands = {"cd /var/log", "", "echo '<x>' && tail -f syslog"};
  Record(odd)->Port = "";
  Record(odd)->EscapeChar = "~";
  Record(odd)->Directory = "/home/\xC3\xA4 space";
  Record(plain)->Commands.clear();
  Conn("top level");
  for (const Node& changed : {Node(), outer, inner}) {
    Controller::SavePrefs(changed);
    const std::string written = ReadFile(PrefsPath());

    plist reference{fw::FolderItem(PrefsPath().string())};
    ASSERT_FALSE(reference.error) << reference.errorMessage;
    reference.root->Remove("Connections");
    reference.root->AddArray("Connections");
    SavePrefsTVT walker(Tree(), reference.root->child("Connections"));
    walker.Traverse();
    reference.savePath = fw::FolderItem((config_ / "reference.plist").string());
    reference.Save(false);
    ASSERT_FALSE(reference.error) << reference.errorMessage;
    EXPECT_EQ(written, ReadFile(config_ / "reference.plist"))
        << "changed " << (changed ? changed->Text() : "nothing");
  }
}

TEST_F(PrefsTest, EntriesLoadWithTheirDefaults) {
  WriteFile(PrefsPath(),
            PrefsText("<key>Connections</key>\n<array>\n" +
                      ConnEntry("bare") +  // no Type, Version, Encryption, UID, Commands
                      ConnEntry("both",
                                "<key>Childs</key>\n<array>\n" + ConnEntry("lost") + "</array>\n") +
                      "<dict>\n<key>Label</key>\n<string>no state</string>\n</dict>\n"
                      "<dict>\n<key>Label</key>\n<string>closed</string>\n"
                      "<key>Expanded</key>\n<false/>\n</dict>\n"
                      "</array>\n<key>SelectedNode</key>\n<integer>99</integer>\n"));
  Open();
  ASSERT_EQ(Tree().RootNodeCount(), 4);
  const Connection& bare = *Record(Tree().RootNodes(0));
  EXPECT_EQ(bare.Type, "SSH");
  EXPECT_EQ(bare.Version, "");
  EXPECT_EQ(bare.Encryption, "");
  EXPECT_TRUE(bare.Commands.empty());
  // No identity in the file: the fresh one stays, never the shared account "".
  EXPECT_EQ(bare.UID.size(), 32u);
  EXPECT_NE(Record(Tree().RootNodes(1))->UID, bare.UID);
  EXPECT_FALSE(Tree().RootNodes(1)->HasExpander());
  EXPECT_EQ(Tree().RootNodes(1)->NodeCount(), 0);
  EXPECT_TRUE(Tree().RootNodes(2)->Expanded());
  EXPECT_FALSE(Tree().RootNodes(3)->Expanded());
  EXPECT_EQ(Tree().SelectedIndex(), -1);  // a stored row the tree does not have
}

TEST_F(PrefsTest, StoredClientRowIsCheckedAndRestoredSilently) {
  struct Case {
    int stored;
    int restored;
  } cases[] = {{-1, 0}, {10, 0}, {9, 9}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string text =
        PrefsText("<key>AppPopupMenu</key>\n<integer>" + std::to_string(c.stored) + "</integer>\n");
    WriteFile(PrefsPath(), text);
    window_->Close();
    window_ = fw::Window::Create<TestMainWindow>();
    int changes = 0;
    AppPopup().Change = [&] { ++changes; };
    Prefs::prefsPlist = nullptr;
    Open();
    EXPECT_EQ(AppPopup().ListIndex(), c.restored);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ReadFile(PrefsPath()), text);  // the load saves nothing
    // The user's next choice is reported.
    AppPopup().SetListIndex(1);
    EXPECT_EQ(changes, 1);
  }
}

TEST_F(PrefsTest, StoredGeometryIsRaisedToTheMinimumAndItsTitleNeverShown) {
  WriteFile(PrefsPath(), PrefsText("<key>Win</key>\n<dict>\n<key>windowName</key>\n"
                                   "<string>Evil title</string>\n<key>WindowPos</key>\n<dict>\n"
                                   "<key>left</key>\n<integer>30</integer>\n"
                                   "<key>top</key>\n<integer>40</integer>\n"
                                   "<key>width</key>\n<integer>100</integer>\n"
                                   "<key>height</key>\n<integer>100</integer>\n"
                                   "</dict>\n</dict>\n"));
  Open();
  EXPECT_EQ(window_->Title(), "Portulan");
  EXPECT_EQ(window_->Width(), 400);
  // The detail pane on the empty page asks for 0 + 120.
  EXPECT_EQ(window_->MinHeight(), 120);
  EXPECT_EQ(window_->Height(), 120);
}

// A damaged "Win" never costs the catalogue; the next save stores the window again.
TEST_F(PrefsTest, DamagedWinKeepsTheCatalogueAndIsStoredAfresh) {
  struct Case {
    const char* what;
    std::string win;
    int width, height;
  };
  const std::vector<Case> cases = {
      {"plain value", "<string>nonsense</string>\n", 400, 664},
      {"array", "<array>\n<string>x</string>\n</array>\n", 400, 664},
      {"plain position",
       "<dict>\n<key>windowName</key>\n<string>Old</string>\n"
       "<key>WindowPos</key>\n<string>x</string>\n</dict>\n",
       400, 664},
      // Missing numbers read as 0 and are raised to the minimum (0 + 120 on the empty page).
      {"no position", "<dict>\n<key>windowName</key>\n<string>Old</string>\n</dict>\n", 400, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(PrefsPath(), PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("kept") +
                                     "</array>\n<key>Win</key>\n" + c.win));
    Restart();
    EXPECT_EQ(Rows(), std::vector<std::string>{"kept"});
    EXPECT_EQ(window_->Title(), "Portulan");
    EXPECT_EQ(window_->Width(), c.width);
    EXPECT_EQ(window_->Height(), c.height);

    Controller::SavePrefs(nullptr);
    auto doc = Saved();
    auto& root = *doc->root;
    ASSERT_EQ(root.GetType("Connections"), "array");
    EXPECT_EQ(root.child("Connections")->index(0)->GetString("Label"), "kept");
    ASSERT_EQ(root.GetType("Win"), "dict");
    auto pos = root.child("Win")->child("WindowPos");
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->GetInteger("width"), c.width);
    EXPECT_EQ(pos->GetInteger("height"), c.height);
    EXPECT_FALSE(fs::exists(DamagedPath()));
  }
}

// A file the store could not take in whole is put aside before it is written over.
TEST_F(PrefsTest, DamagedCatalogueLoadsUpToTheDamageAndKeepsTheFile) {
  struct Case {
    const char* name;
    std::string connections;
    std::vector<std::string> rows;
  } cases[] = {
      {"plain element",
       "<array>\n" + ConnEntry("a") + "<string>oops</string>\n" + ConnEntry("b") + "</array>\n",
       {"a"}},
      {"plain Commands",
       "<array>\n" + ConnEntry("a") +
           ConnEntry("bad", "<key>Commands</key>\n<string>ls</string>\n") + ConnEntry("b") +
           "</array>\n",
       {"a"}},
      {"plain Childs",
       "<array>\n<dict>\n<key>Label</key>\n<string>F</string>\n<key>Childs</key>\n"
       "<string>x</string>\n</dict>\n" +
           ConnEntry("b") + "</array>\n",
       {"F"}},
      {"nested damage",
       "<array>\n<dict>\n<key>Label</key>\n<string>F</string>\n<key>Childs</key>\n<array>\n" +
           ConnEntry("in") + "<integer>1</integer>\n" + ConnEntry("lost") + "</array>\n</dict>\n" +
           ConnEntry("after") + "</array>\n",
       {"F", "  in"}},
      {"plain Connections", "<string>everything</string>\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = PrefsText("<key>Connections</key>\n" + c.connections +
                                       "<key>SelectedNode</key>\n<integer>0</integer>\n"
                                       "<key>AppPopupMenu</key>\n<integer>2</integer>\n");
    RestartWith(text);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(AppPopup().ListIndex(), 2);
    EXPECT_EQ(Tree().SelectedIndex(), c.rows.empty() ? -1 : 0);

    Controller::SavePrefs(nullptr);
    EXPECT_EQ(ReadFile(DamagedPath()), text);
    auto doc = Saved();
    EXPECT_EQ(doc->root->child("Connections")->count(), c.rows.empty() ? 0 : 1);
    // Only the first save after the load puts the file aside.
    fs::remove(DamagedPath());
    Controller::SavePrefs(nullptr);
    EXPECT_FALSE(fs::exists(DamagedPath()));
  }
}

// A file cut off part way loads up to the cut; the first save keeps the whole of it
// aside, since nothing tells what followed.
TEST_F(PrefsTest, CutOffFileLoadsUpToTheCutAndIsKeptAside) {
  const std::string whole =
      PrefsText("<key>AppPopupMenu</key>\n<integer>2</integer>\n<key>Connections</key>\n<array>\n" +
                ConnEntry("a") + ConnEntry("b") + "</array>\n<key>SelectedNode</key>\n" +
                "<integer>1</integer>\n");
  struct Case {
    const char* name;
    std::string cutBefore;  // the file ends right before this text
    std::vector<std::string> rows;
    int selected;
    bool keptAside;
  } cases[] = {
      {"inside the catalogue", "<dict>\n<key>Label</key>\n<string>b<", {"a"}, -1, true},
      {"inside an entry", "<string>b.example", {"a", "b"}, -1, true},
      {"before the root closes", "</dict>\n</plist>", {"a", "b"}, 1, true},
      {"only the plist end missing", "</plist>", {"a", "b"}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t cut = whole.find(c.cutBefore);
    ASSERT_NE(cut, std::string::npos);
    const std::string text = whole.substr(0, cut);
    RestartWith(text);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(AppPopup().ListIndex(), 2);
    EXPECT_EQ(Tree().SelectedIndex(), c.selected);
    EXPECT_EQ(ReadFile(PrefsPath()), text);  // the load writes nothing

    Controller::SavePrefs(nullptr);
    if (c.keptAside) {
      EXPECT_EQ(ReadFile(DamagedPath()), text);
    } else {
      EXPECT_FALSE(fs::exists(DamagedPath()));
    }
    auto doc = Saved();
    EXPECT_FALSE(doc->incomplete());
    EXPECT_EQ(doc->root->child("Connections")->count(), static_cast<int>(c.rows.size()));
    // Only the first save after the load puts the file aside.
    fs::remove(DamagedPath());
    Controller::SavePrefs(nullptr);
    EXPECT_FALSE(fs::exists(DamagedPath()));
  }
}

// A copy kept aside is never written over, and a link at a copy's name is never
// written through: the next free name takes the copy. With every name taken the damaged
// file stays as it is, nothing is saved over it, and the person is told.
TEST_F(PrefsTest, DamagedCopiesAreNeverWrittenOverNorThroughALink) {
  const std::string damaged =
      PrefsText("<!-- mine -->\n<key>Connections</key>\n<array>\n" + ConnEntry("a") + "</array>\n");
  const fs::path elsewhere = config_ / "elsewhere";
  auto copy = [this](int n) {
    return n == 0 ? DamagedPath() : fs::path(DamagedPath().string() + "." + std::to_string(n));
  };
  struct Case {
    const char* name;
    std::function<void()> plant;
    int free;  // the first free copy's number; -1: none is free
  };
  const Case cases[] = {
      {"a link to a file",
       [&] {
         WriteFile(elsewhere / "theirs", "theirs");
         fs::create_symlink(elsewhere / "theirs", copy(0));
       },
       1},
      {"a link to nothing", [&] { fs::create_symlink(elsewhere / "new", copy(0)); }, 1},
      {"a folder, then an older copy",
       [&] {
         fs::create_directory(copy(0));
         WriteFile(copy(1), "old 1");
       },
       2},
      {"every name taken, the last a link",
       [&] {
         for (int n = 0; n < 999; ++n) WriteFile(copy(n), "old " + std::to_string(n));
         WriteFile(elsewhere / "theirs", "theirs");
         fs::create_symlink(elsewhere / "theirs", copy(999));
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int n = 0; n <= 999; ++n) fs::remove_all(copy(n));
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    WriteFile(PrefsPath(), damaged);
    c.plant();
    messages_.clear();
    Restart();
    ASSERT_EQ(Rows(), std::vector<std::string>{"a"});
    ASSERT_EQ(messages_.size(), 1u);
    Conn("b");
    Controller::SavePrefs(nullptr);
    Controller::SavePrefs(nullptr);

    if (c.free >= 0) {
      EXPECT_NE(messages_[0].find(copy(c.free).filename().string() + "\""), std::string::npos)
          << messages_[0];
      EXPECT_EQ(messages_.size(), 1u);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copy(c.free))));
      EXPECT_EQ(ReadFile(copy(c.free)), damaged);
      EXPECT_EQ(Saved()->root->child("Connections")->count(), 2);
    } else {
      // Told at start and at the first save; the file is as it was.
      EXPECT_NE(messages_[0].find("taken"), std::string::npos) << messages_[0];
      ASSERT_EQ(messages_.size(), 2u);
      EXPECT_NE(messages_[1].find("taken"), std::string::npos) << messages_[1];
      EXPECT_EQ(ReadFile(PrefsPath()), damaged);
      for (int n = 0; n < 999; ++n) EXPECT_EQ(ReadFile(copy(n)), "old " + std::to_string(n));
      // Once a name is free again, the next change keeps the file there and saves.
      fs::remove(copy(500));
      Controller::SavePrefs(nullptr);
      EXPECT_EQ(ReadFile(copy(500)), damaged);
      EXPECT_EQ(Saved()->root->child("Connections")->count(), 2);
    }
    EXPECT_TRUE(fs::is_symlink(copy(0)) || c.free != 1);
    if (fs::exists(elsewhere / "theirs")) {
      EXPECT_EQ(ReadFile(elsewhere / "theirs"), "theirs");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "new")));
  }
}

// A file that cannot be saved over is kept aside once for what it holds, however many
// starts and saves meet it: a new copy only when it holds something no copy holds.
TEST_F(PrefsTest, DamagedFileIsKeptAsideOncePerContent) {
  auto copy = [this](int n) {
    return n == 0 ? DamagedPath() : fs::path(DamagedPath().string() + "." + std::to_string(n));
  };
  // A binary property list whose top is an array: no catalogue, and not written over.
  auto binaryArray = [this](const std::string& item) {
    WriteFile(config_ / "source.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n"
              "<string>" +
                  item + "</string>\n</array>\n</plist>\n");
    ASSERT_TRUE(fw::Shell::Execute({"plistutil", "-i", (config_ / "source.xml").string(), "-o",
                                    PrefsPath().string(), "-f", "bin"})
                    .started);
    fs::remove(config_ / "source.xml");
    ASSERT_EQ(ReadFile(PrefsPath()).substr(0, 6), "bplist");
  };
  // A text file with a line the reader cannot take, marked read-only.
  auto readOnlyText = [this](const std::string& item) {
    fs::remove(PrefsPath());
    WriteFile(PrefsPath(), PrefsText("<!-- " + item + " -->\n<key>Connections</key>\n<array>\n" +
                                     ConnEntry("a") + "</array>\n"));
    fs::permissions(PrefsPath(), fs::perms::owner_read);
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> write;
  };
  const Case cases[] = {
      {"binary file that is no catalogue", binaryArray},
      {"read-only text file not read completely", readOnlyText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int n = 0; n < 3; ++n) fs::remove(copy(n));
    auto sessions = [&](const std::string& item) {
      c.write(item);
      const std::string bytes = ReadFile(PrefsPath());
      for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        Restart();
        Conn("b");
        Controller::SavePrefs(nullptr);
        Controller::SavePrefs(nullptr);
        EXPECT_EQ(ReadFile(PrefsPath()), bytes);
      }
    };
    sessions("first");
    EXPECT_TRUE(fs::exists(copy(0)));
    EXPECT_FALSE(fs::exists(copy(1)));
    const std::string first = ReadFile(copy(0));
    sessions("second");
    EXPECT_EQ(ReadFile(copy(0)), first);
    EXPECT_EQ(ReadFile(copy(1)), ReadFile(PrefsPath()));
    EXPECT_FALSE(fs::exists(copy(2)));
    sessions("first");
    EXPECT_FALSE(fs::exists(copy(2)));
    EXPECT_EQ(ReadFile(copy(0)), first);
    fs::permissions(PrefsPath(), fs::perms::owner_read | fs::perms::owner_write);
  }
  // Told at a start where the copy is kept already: where it is.
  readOnlyText("first");
  messages_.clear();
  Restart();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("\"" + copy(0).filename().string() + "\" beside it before"),
            std::string::npos)
      << messages_[0];
  fs::permissions(PrefsPath(), fs::perms::owner_read | fs::perms::owner_write);
}

// A new account has no configuration folder yet: the first save makes it, private to
// the person, and the catalogue is there at the next start.
TEST_F(PrefsTest, FirstSaveMakesTheMissingConfigurationFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;  // relative to the home folder; none: unset
    std::vector<std::string> made;   // the folders the save makes, relative to home
  };
  const Case cases[] = {
      {"no XDG_CONFIG_HOME, no ~/.config", std::nullopt, {".config"}},
      {"XDG_CONFIG_HOME two levels down", "a/b", {"a", "a/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = config_ / ("home-" + std::to_string(&c - cases));
    fs::create_directory(home);
    fs::permissions(home, fs::perms(0755));
    testsupport::ScopedEnv homeEnv("HOME", home.string());
    testsupport::ScopedEnv xdgEnv("XDG_CONFIG_HOME", c.xdg ? (home / *c.xdg).string() : "");
    if (!c.xdg) ::unsetenv("XDG_CONFIG_HOME");
    const fs::path file = Prefs::GetPrefsFile().Path();
    ASSERT_EQ(file.parent_path(), home / (c.xdg ? *c.xdg : ".config"));

    messages_.clear();
    Restart();
    Conn("a");
    Controller::SavePrefs(nullptr);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    ASSERT_TRUE(fs::exists(file));
    for (const auto& folder : c.made) {
      struct stat st {};
      ASSERT_EQ(::stat((home / folder).c_str(), &st), 0) << folder;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_EQ(fs::status(home).permissions(), fs::perms(0755));  // what was there stays
    Restart();
    EXPECT_EQ(Rows(), std::vector<std::string>{"a"});
    EXPECT_TRUE(messages_.empty());
  }
}

// Later lines of a value keep their leading tabs through saves and restarts: in the
// program's own file, in a text file plistutil wrote, and in a binary file.
TEST_F(PrefsTest, TabsStartingAValuesLaterLinesSurviveRestarts) {
  const std::string notes = "first\n\tsecond\n\t\tthird\n\t";
  const std::string plain = PrefsText(
      "<key>Connections</key>\n<array>\n" +
      ConnEntry("a", "<key>Notes</key>\n<string>" + notes + "</string>\n") + "</array>\n");
  auto plistutil = [](const fs::path& in, const fs::path& out, const char* format) {
    ASSERT_EQ(fw::Shell::Execute({"plistutil", "-i", in.string(), "-o", out.string(), "-f", format})
                  .exit_status,
              0);
  };
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string expected;  // as the detail pane shows it
  };
  std::string joinedWithCr = notes;
  std::replace(joinedWithCr.begin(), joinedWithCr.end(), '\n', '\r');
  const Case cases[] = {
      {"saved by Portulan",
       [&] {
         fs::remove(PrefsPath());
         Restart();
         Record(Conn("a"))->Notes = joinedWithCr;
         Controller::SavePrefs(nullptr);
       },
       joinedWithCr},
      {"written by plistutil",
       [&] {
         WriteFile(config_ / "source.xml", plain);
         plistutil(config_ / "source.xml", config_ / "source.bin", "bin");
         plistutil(config_ / "source.bin", PrefsPath(), "xml");
       },
       joinedWithCr},
      {"binary", [&] { plistutil(config_ / "source.xml", PrefsPath(), "bin"); }, notes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    for (int start = 0; start < 3; ++start) {
      SCOPED_TRACE(start);
      Restart();
      ASSERT_EQ(Tree().RootNodeCount(), 1);
      EXPECT_EQ(Record(Tree().RootNodes(0))->Notes, c.expected);
      Controller::SavePrefs(nullptr);
    }
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
}

TEST_F(PrefsTest, UnreadableFileStartsEmptyIsKeptAsideAndIsReplacedByAPlist) {
  const std::string junk = "this is\nno property list at all\n";
  WriteFile(PrefsPath(), junk);
  WriteFile(DamagedPath(), "an older copy");
  Open();
  EXPECT_EQ(Tree().RowCount(), 0);
  EXPECT_EQ(AppPopup().ListIndex(), 0);
  EXPECT_TRUE(Controller::DetailVisible());
  Conn("new");
  Controller::SavePrefs(nullptr);
  // The older copy is not written over: the next free name takes this one.
  EXPECT_EQ(ReadFile(DamagedPath()), "an older copy");
  EXPECT_EQ(ReadFile(DamagedPath().string() + ".1"), junk);
  auto doc = Saved();
  ASSERT_EQ(doc->root->child("Connections")->count(), 1);
  EXPECT_EQ(doc->root->child("Connections")->index(0)->GetString("Label"), "new");
}

// A file the store could not take in whole is told about once at start, and kept aside
// before the first save writes over it.
TEST_F(PrefsTest, FileNotReadCompletelyIsToldAndKeptAside) {
  std::string deep, deepEnd;
  for (int level = 1; level <= 300; ++level) {
    deep += "<dict>\n<key>Label</key>\n<string>L" + std::to_string(level) +
            "</string>\n<key>Childs</key>\n<array>\n";
    deepEnd += "</array>\n</dict>\n";
  }
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"folders nested 300 deep",
       PrefsText("<key>Connections</key>\n<array>\n" + deep + deepEnd + "</array>\n")},
      {"comment line", PrefsText("<!-- mine -->\n<key>Connections</key>\n<array>\n" +
                                 ConnEntry("a") + "</array>\n")},
      {"container on one line",
       PrefsText("<key>Connections</key>\n<array>\n<dict>\n<key>Label</key>\n<string>a</string>\n"
                 "<key>Address</key>\n<string>a.example</string>\n<key>Commands</key>"
                 "<array><string>ls</string></array>\n</dict>\n</array>\n")},
      {"damaged entry",
       PrefsText("<key>Connections</key>\n<array>\n<string>x</string>\n</array>\n")},
      {"no property list", "just text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWith(c.text);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(PrefsPath().string()), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find(".damaged"), std::string::npos) << messages_[0];
    // The levels that were read keep their own labels.
    int level = 0;
    for (const auto& row : Rows()) {
      if (row.empty() || row.find_first_not_of(' ') == std::string::npos) continue;
      if (std::string(c.name) != "folders nested 300 deep") break;
      ++level;
      EXPECT_EQ(row, std::string(2 * (level - 1), ' ') + "L" + std::to_string(level));
    }
    Controller::SavePrefs(nullptr);
    EXPECT_EQ(ReadFile(DamagedPath()), c.text);
    EXPECT_EQ(messages_.size(), 1u);
  }
  // A whole file, and no file at all, say nothing.
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    fs::remove(PrefsPath());
    if (exists) WriteFile(PrefsPath(), PrefsText(""));
    messages_.clear();
    Restart();
    EXPECT_TRUE(messages_.empty());
  }
}

// A save writes every entry from its record: what a record does not hold (keys of other
// names or types, entries under a connection, a second catalogue, a key given twice)
// would be gone after it. Such a file is told about at start and kept aside before the
// first save writes over it; what the tree holds shows.
TEST_F(PrefsTest, WhatASaveCannotWriteBackIsToldAndKeptAside) {
  auto catalogue = [](const std::string& entries) {
    return "<key>Connections</key>\n<array>\n" + entries + "</array>\n";
  };
  auto conn = [](const std::string& extra) { return ConnEntry("c", extra); };
  auto folder = [](const std::string& extra) {
    return "<dict>\n<key>Label</key>\n<string>F</string>\n" + extra + "</dict>\n";
  };
  const std::string date = "<date>2024-01-02T03:04:05Z</date>\n";
  const std::string data = "<data>\nAAECAw==\n</data>\n";
  struct Case {
    const char* name;
    std::string entries;  // the elements of "Connections"
  };
  const Case cases[] = {
      {"a connection's boolean", conn("<key>Favorite</key>\n<true/>\n")},
      {"a connection's real", conn("<key>Weight</key>\n<real>1.5</real>\n")},
      {"a connection's date", conn("<key>Created</key>\n" + date)},
      {"a connection's data", conn("<key>Blob</key>\n" + data)},
      {"a connection's array", conn("<key>Tags</key>\n<array>\n<string>prod</string>\n</array>\n")},
      {"a connection's dict",
       conn("<key>Meta</key>\n<dict>\n<key>k</key>\n<string>v</string>\n</dict>\n")},
      {"a connection's other string", conn("<key>Host</key>\n<string>h</string>\n")},
      {"a folder's key on a connection", conn("<key>Expanded</key>\n<true/>\n")},
      {"a folder's icon", folder("<key>Icon</key>\n" + data)},
      {"a folder's other string", folder("<key>Color</key>\n<string>red</string>\n")},
      {"a connection's key on a folder", folder("<key>User</key>\n<string>u</string>\n")},
      {"Label as a date",
       "<dict>\n<key>Label</key>\n" + date + "<key>Address</key>\n<string>d</string>\n</dict>\n"},
      {"Notes as data", conn("<key>Notes</key>\n" + data)},
      {"User as a dict",
       conn("<key>User</key>\n<dict>\n<key>n</key>\n<string>u</string>\n</dict>\n")},
      {"Port as an integer", conn("<key>Port</key>\n<integer>22</integer>\n")},
      {"a folder's Notes as an integer", folder("<key>Notes</key>\n<integer>7</integer>\n")},
      {"Expanded as a string", folder("<key>Expanded</key>\n<string>yes</string>\n")},
      {"a command that is a number",
       conn("<key>Commands</key>\n<array>\n<string>ls</string>\n<integer>5</integer>\n</array>\n")},
      {"a command that is a list",
       conn("<key>Commands</key>\n<array>\n<array>\n<string>ls</string>\n</array>\n</array>\n")},
      {"neither folder nor connection", "<dict>\n<key>Foo</key>\n<string>bar</string>\n</dict>\n"},
      {"a connection with entries",
       conn("<key>Childs</key>\n<array>\n" + ConnEntry("inner") + "</array>\n")},
      {"a key twice in a connection", conn("<key>Label</key>\n<string>again</string>\n")},
      {"Childs twice in a folder",
       folder("<key>Childs</key>\n<array>\n" + ConnEntry("a") + "</array>\n<key>Childs</key>\n" +
              "<array>\n" + ConnEntry("b") + "</array>\n")},
      {"an unknown key two levels down",
       folder("<key>Childs</key>\n<array>\n" +
              folder("<key>Childs</key>\n<array>\n" + conn("<key>Favorite</key>\n<false/>\n") +
                     "</array>\n") +
              "</array>\n")},
      {"a second catalogue",
       ConnEntry("c") + "</array>\n<key>Connections</key>\n<array>\n" + ConnEntry("other")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = PrefsText(catalogue(ConnEntry("first") + c.entries) +
                                       "<key>AppPopupMenu</key>\n<integer>2</integer>\n");
    RestartWith(text);
    EXPECT_THAT(messages_, ElementsAre(HasSubstr(DamagedPath().filename().string() + "\"")));
    EXPECT_EQ(Tree().RootNodeCount(), 2);
    EXPECT_EQ(AppPopup().ListIndex(), 2);

    Conn("added");
    Controller::SavePrefs(nullptr);
    EXPECT_EQ(ReadFile(DamagedPath()), text);
    EXPECT_EQ(Saved()->root->child("Connections")->count(), 3);
    EXPECT_EQ(messages_.size(), 1u);
    // Once saved, the file holds only what the program writes back.
    fs::remove(DamagedPath());
    messages_.clear();
    Restart();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    Controller::SavePrefs(nullptr);
    EXPECT_FALSE(fs::exists(DamagedPath()));
  }
}

// Files that hold only what the program writes back are never kept aside: its own, the
// same through plistutil in text and in binary form, and entries that leave keys out.
TEST_F(PrefsTest, FilesHoldingOnlyWhatASaveWritesAreNotKeptAside) {
  // Every key of both kinds of entry, with and without a value.
  fs::remove(PrefsPath());
  Restart();
  auto open = Folder("open <folder>", nullptr, true);
  Folder("closed \xC3\xA4mpty", nullptr, false);
  Folder("", open, true);
  auto inner = Folder("inner", open, false);
  Record(Conn("full", inner))->Commands = {"cd /srv", "", "tail -f <log>"};
  auto full = Record(inner->Node(0));
  full->Notes = "two\rlines";
  full->User = "me";
  full->Directory = "/home/\xC3\xA4";
  full->Port = "2222";
  full->Version = "2";
  full->Encryption = "3des";
  full->EscapeChar = "~";
  full->Type = "Telnet";
  open->Node(0)->ItemData<ConnectionFolder>()->Notes = "folder notes";
  auto empty = Record(Conn("empty"));
  empty->Label = empty->Notes = empty->Address = empty->User = empty->Directory = "";
  empty->Port = empty->Version = empty->Encryption = empty->EscapeChar = empty->Type = "";
  Controller::SavePrefs(nullptr);
  const std::string own = ReadFile(PrefsPath());

  auto plistutil = [this](const std::string& text, const char* format) {
    WriteFile(config_ / "source.plist", text);
    const fs::path out = config_ / "converted.plist";
    EXPECT_EQ(fw::Shell::Execute({"plistutil", "-i", (config_ / "source.plist").string(), "-o",
                                  out.string(), "-f", format})
                  .exit_status,
              0);
    return ReadFile(out);
  };
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"saved by Portulan", own},
      {"written by plistutil", plistutil(own, "xml")},
      {"binary", plistutil(own, "bin")},
      {"keys left out",
       PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("bare") +
                 ConnEntry("no commands", "<key>Commands</key>\n<array/>\n") +
                 "<dict>\n<key>Label</key>\n<string>no state</string>\n<key>Childs</key>\n"
                 "<array/>\n</dict>\n<dict/>\n</array>\n")},
      {"no catalogue", PrefsText("<key>SelectedNode</key>\n<integer>-1</integer>\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestartWith(c.text);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    Conn("added");
    Controller::SavePrefs(nullptr);
    EXPECT_FALSE(fs::exists(DamagedPath()));
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
}

// Every field goes to its own place and comes back from it: each holds a value no other
// field holds, with line breaks, coded characters and non-ASCII text, so that two fields
// swapped on the way show. Two rounds give the three options each pair unequal.
TEST_F(PrefsTest, EveryFieldComesBackFromItsOwnPlace) {
  using Text = std::string Connection::*;
  const std::pair<const char*, Text> texts[] = {
      {"UID", &Connection::UID},
      {"Address", &Connection::Address},
      {"User", &Connection::User},
      {"Label", &Connection::Label},
      {"Notes", &Connection::Notes},
      {"Directory", &Connection::Directory},
      {"Port", &Connection::Port},
      {"Version", &Connection::Version},
      {"Encryption", &Connection::Encryption},
      {"EscapeChar", &Connection::EscapeChar},
      {"Type", &Connection::Type},
  };
  struct Options {
    bool detail, status, dock;
  } rounds[] = {{false, true, true}, {true, false, true}};
  for (const Options& o : rounds) {
    SCOPED_TRACE(std::to_string(&o - rounds));
    fs::remove(PrefsPath());
    Restart();
    auto open = Folder("open\r<folder> & \xC3\xA5", nullptr, true);
    open->ItemData<ConnectionFolder>()->Notes = "open notes\r>";
    auto closed = Folder("closed \xE2\x82\xAC", open, false);
    closed->ItemData<ConnectionFolder>()->Notes = "closed & notes\r";
    auto conn = Conn("c", closed);
    Conn("top");
    Connection& c = *Record(conn);
    for (const auto& [name, field] : texts) {
      c.*field = std::string(name) + " <" + name[0] + "> & \xC3\xBC\r" + name + " line 2";
    }
    c.EscapeChar = "^]";
    c.Commands = {"cmd <1> & \xC3\xB6", "", "cmd 3\rsecond line", "cmd 4"};
    Tree().SetSelectedIndex(2);  // open, closed, top
    AppPopup().ListIndex(false, 7);
    Controller::SetDetailVisible(o.detail);
    Controller::SetStatusMenuVisible(o.status);
    Controller::SetDockMenuVisible(o.dock);
    window_->SetLeft(31);
    window_->SetTop(57);
    window_->SetWidth(512);
    window_->SetHeight(600);
    const Connection before = c;
    Controller::SavePrefs(nullptr);

    Restart();
    ASSERT_EQ(Tree().RootNodeCount(), 2);
    auto open2 = Tree().RootNodes(0);
    ASSERT_TRUE(open2->HasExpander());
    EXPECT_TRUE(open2->Expanded());
    EXPECT_EQ(open2->Text(), "open\r<folder> & \xC3\xA5");
    EXPECT_EQ(open2->ItemData<ConnectionFolder>()->Label, "open\r<folder> & \xC3\xA5");
    EXPECT_EQ(open2->ItemData<ConnectionFolder>()->Notes, "open notes\r>");
    ASSERT_EQ(open2->NodeCount(), 1);
    auto closed2 = open2->Node(0);
    ASSERT_TRUE(closed2->HasExpander());
    EXPECT_FALSE(closed2->Expanded());
    EXPECT_EQ(closed2->ItemData<ConnectionFolder>()->Label, "closed \xE2\x82\xAC");
    EXPECT_EQ(closed2->ItemData<ConnectionFolder>()->Notes, "closed & notes\r");
    ASSERT_EQ(closed2->NodeCount(), 1);
    ASSERT_FALSE(closed2->Node(0)->HasExpander());
    const Connection& after = *Record(closed2->Node(0));
    for (const auto& [name, field] : texts) EXPECT_EQ(after.*field, before.*field) << name;
    EXPECT_EQ(after.Commands, before.Commands);
    EXPECT_EQ(closed2->Node(0)->Text(), before.Label);
    EXPECT_EQ(Record(Tree().RootNodes(1))->Label, "top");

    EXPECT_EQ(Tree().SelectedIndex(), 2);
    EXPECT_EQ(AppPopup().ListIndex(), 7);
    EXPECT_EQ(Controller::DetailVisible(), o.detail);
    EXPECT_EQ(Controller::StatusMenuVisible(), o.status);
    EXPECT_EQ(Controller::DockMenuVisible(), o.dock);
    EXPECT_EQ(window_->Left(), 31);
    EXPECT_EQ(window_->Top(), 57);
    EXPECT_EQ(window_->Width(), 512);
    EXPECT_EQ(window_->Height(), 600);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  }
}

// What is no readable file is left as it is: the catalogue starts empty, the person is
// told once, and nothing is saved over it.
TEST_F(PrefsTest, UnreadablePathIsToldAndLeftAlone) {
  ASSERT_EQ(::mkfifo(PrefsPath().c_str(), 0600), 0);
  Open();
  EXPECT_EQ(Tree().RowCount(), 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(PrefsPath().string()), std::string::npos) << messages_[0];
  Conn("new");
  Controller::SavePrefs(nullptr);
  Controller::SavePrefs(nullptr);
  EXPECT_TRUE(fs::is_fifo(PrefsPath()));
  EXPECT_FALSE(fs::exists(DamagedPath()));
  EXPECT_EQ(messages_.size(), 1u);
}

// Without plistutil a binary catalogue is left as it is, and the person is told at start
// which package it needs, the catalogue's path said once.
TEST_F(PrefsTest, BinaryCatalogueWithoutPlistutilNamesThePackageAndThePathOnce) {
  const fs::path xml = config_ / "source.xml";
  WriteFile(xml, PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("a") + "</array>\n"));
  ASSERT_TRUE(
      fw::Shell::Execute({"plistutil", "-i", xml.string(), "-o", PrefsPath().string(), "-f", "bin"})
          .started);
  fs::remove(xml);
  const std::string original = ReadFile(PrefsPath());
  testsupport::TempDir empty("noconverter");
  testsupport::ScopedEnv noConverter("PATH", empty.path().string());
  messages_.clear();
  Restart();
  EXPECT_EQ(Tree().RowCount(), 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Portulan cannot read your catalogue \"" + PrefsPath().string() +
                              "\": Could not convert it from binary: reading a file in the "
                              "binary form needs plistutil (package libplist-utils), which could "
                              "not be run.\n\nIt starts with an empty catalogue and leaves that "
                              "file as it is: nothing is saved over it.");
  Conn("new");
  Controller::SavePrefs(nullptr);
  EXPECT_EQ(ReadFile(PrefsPath()), original);
}

// A catalogue past the 256 MB that are read is left as it is, the person is told at
// start, and nothing is saved over it: a text file of that size, and a binary file of a
// few kilobytes whose one text is referenced so often that its XML form is larger.
TEST_F(PrefsTest, CataloguePastWhatIsReadIsToldAndKept) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"text",
       [this] {
         WriteFile(PrefsPath(), PrefsText(""));
         fs::resize_file(PrefsPath(), plist::kMaxFileBytes + 1);
       }},
      {"binary, expanding",
       [this] { WriteFile(PrefsPath(), testsupport::ExpandingBinaryPlist(60000, 10240)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const std::string original = ReadFile(PrefsPath());
    messages_.clear();
    Restart();
    EXPECT_EQ(Tree().RowCount(), 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              "Portulan cannot read your catalogue \"" + PrefsPath().string() +
                  "\": is too large to be read.\n\nIt starts with an empty "
                  "catalogue and leaves that file as it is: nothing is saved over it.");
    Conn("new");
    Controller::SavePrefs(nullptr);
    Controller::SavePrefs(nullptr);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(ReadFile(PrefsPath()) == original) << "the file was changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(config_), {}), 1);
  }
}

// A binary catalogue in a folder the person may not write is read as a text one is: its
// XML form is made in a folder of their own. Saves fail there as for a text catalogue,
// and the next change after the folder may be written again is saved.
TEST_F(PrefsTest, BinaryCatalogueInAFolderThePersonMayNotWriteIsRead) {
  WriteFile(config_ / "source.xml",
            PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("a") + "</array>\n"));
  ASSERT_TRUE(fw::Shell::Execute({"plistutil", "-i", (config_ / "source.xml").string(), "-o",
                                  PrefsPath().string(), "-f", "bin"})
                  .started);
  fs::remove(config_ / "source.xml");
  const std::string original = ReadFile(PrefsPath());
  {
    struct Writable {
      fs::path folder;
      ~Writable() { fs::permissions(folder, fs::perms::owner_all); }
    } writable{config_};
    fs::permissions(config_, fs::perms::owner_read | fs::perms::owner_exec);
    testsupport::OrdinaryFileAccess ordinary;  // root would write there
    Restart();
    EXPECT_EQ(Rows(), std::vector<std::string>{"a"});
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    Conn("b");
    Controller::SavePrefs(nullptr);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], HasSubstr("\": Could not open file for saving: Permission denied "
                                        "in the folder \"" +
                                        fs::canonical(config_).string() + "\"."))
        << messages_[0];
    EXPECT_EQ(ReadFile(PrefsPath()), original);
  }
  Conn("c");
  Controller::SavePrefs(nullptr);
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(fw::FolderItem(PrefsPath().string()).ReadPrefix(8), "bplist00");
  Restart();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a", "b", "c"}));
}

// Root run with a person's configuration (sudo -E) reads and writes nothing of theirs:
// not through a folder of theirs, not their catalogue in root's folder, not through a
// link of theirs to a file of root's. It says why once, starts empty, and its saves
// change, copy aside and make nothing there.
TEST_F(PrefsTest, RootReadsAndWritesNothingOfAnotherAccounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, with another account's files";
  const auto person = testsupport::TestAccount("pt-locks-a", "pt-locks-g");
  if (!person) GTEST_SKIP() << "the test account pt-locks-a could not be made";
  const std::string text =
      PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("a") + "</array>\n");
  const fs::path rootFile = config_.parent_path() / (config_.filename().string() + "-root-file");
  struct Removed {
    fs::path path;
    ~Removed() { fs::remove(path); }
  } removed{rootFile};
  auto theirs = [&](const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), person->uid, person->gid), 0);
  };
  struct Case {
    const char* name;
    bool theirFolder;
    std::function<void()> make;  // as the person left it
    std::string says;            // the item named
  };
  const std::string folderSays =
      "\"" + config_.string() + "\", a folder that belongs to the account pt-locks-a";
  const Case cases[] = {
      {"their folder, no catalogue yet", true, [] {}, folderSays},
      {"their folder, a text catalogue", true, [&] { WriteFile(PrefsPath(), text); }, folderSays},
      {"their folder, a binary catalogue", true,
       [&] {
         WriteFile(config_ / "source.xml", text);
         ASSERT_TRUE(fw::Shell::Execute({"plistutil", "-i", (config_ / "source.xml").string(), "-o",
                                         PrefsPath().string(), "-f", "bin"})
                         .started);
         fs::remove(config_ / "source.xml");
       },
       folderSays},
      {"their folder, a catalogue not read completely", true,
       [&] { WriteFile(PrefsPath(), text.substr(0, text.size() - 30)); }, folderSays},
      {"their catalogue in root's folder", false,
       [&] {
         WriteFile(PrefsPath(), text);
         theirs(PrefsPath());
       },
       "\": is a file that belongs to the account pt-locks-a, and root has no other account's "
       "files read."},
      {"their link in root's folder to a file of root's", false,
       [&] {
         fs::create_symlink(rootFile, PrefsPath());
         theirs(PrefsPath());
       },
       "\"" + PrefsPath().string() + "\", a link that belongs to the account pt-locks-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(rootFile, text);
    ASSERT_EQ(::chown(config_.c_str(), 0, 0), 0);
    for (const auto& entry : fs::directory_iterator(config_)) fs::remove_all(entry.path());
    c.make();
    if (c.theirFolder) {
      for (const auto& entry : fs::directory_iterator(config_)) theirs(entry.path());
      theirs(config_);
    }
    const std::vector<std::string> before = Holdings(config_);
    messages_.clear();
    Restart();
    EXPECT_EQ(Tree().RowCount(), 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], HasSubstr("Portulan cannot read your catalogue"));
    EXPECT_THAT(messages_[0], HasSubstr(c.says));
    Conn("b");
    Controller::SavePrefs(nullptr);
    Controller::SavePrefs(nullptr);
    EXPECT_EQ(messages_.size(), 1u) << messages_.back();
    EXPECT_EQ(Holdings(config_), before);
    EXPECT_EQ(ReadFile(rootFile), text);
  }
  ASSERT_EQ(::chown(config_.c_str(), 0, 0), 0);
}

// A catalogue path that is a link to a file not made yet (in a sync folder, say) stays
// a link: the catalogue is saved where it leads when the folder there is. While that
// folder is not there (not mounted), nothing is saved, here or there, and the person is
// told once; once it is there, the next change is saved into it.
TEST_F(PrefsTest, LinkToACatalogueNotMadeYetStaysALink) {
  const fs::path sync = config_ / "sync";
  const fs::path target = sync / "catalogue.plist";
  struct Case {
    const char* name;
    std::string linkTo;  // as written in the link
    bool folderThere;
  };
  const Case cases[] = {
      {"into a folder that is there", target.string(), true},
      {"relative, into a folder that is there", "sync/catalogue.plist", true},
      {"into a folder not mounted", target.string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(sync);
    fs::remove(PrefsPath());
    if (c.folderThere) fs::create_directory(sync);
    fs::create_symlink(c.linkTo, PrefsPath());
    messages_.clear();
    Restart();
    EXPECT_EQ(Tree().RowCount(), 0);
    Conn("a");
    Controller::SavePrefs(nullptr);
    Controller::SavePrefs(nullptr);
    EXPECT_TRUE(fs::is_symlink(PrefsPath()));
    EXPECT_EQ(fs::read_symlink(PrefsPath()), c.linkTo);
    if (c.folderThere) {
      EXPECT_TRUE(messages_.empty()) << messages_.front();
    } else {
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_NE(messages_[0].find("link to \"" + c.linkTo + "\""), std::string::npos)
          << messages_[0];
      EXPECT_FALSE(fs::exists(sync));
      // Mounted: the next change goes there.
      fs::create_directory(sync);
      Conn("b");
      Controller::SavePrefs(nullptr);
      EXPECT_EQ(messages_.size(), 1u);
      EXPECT_TRUE(fs::is_symlink(PrefsPath()));
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
    Restart();
    const std::vector<std::string> rows =
        c.folderThere ? std::vector<std::string>{"a"} : std::vector<std::string>{"a", "b"};
    EXPECT_EQ(Rows(), rows);
  }
}

// A save that fails is told once, and again only after a save succeeded; the file on
// disk keeps what was saved before.
TEST_F(PrefsTest, FailedSaveIsToldOnceUntilASaveSucceeds) {
  struct Case {
    const char* name;
    std::function<void()> break_saving;
    std::function<void()> mend_saving;
    const char* reason;  // named in the message
  };
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  // A plistutil in front of the real one that fails as the real one does: it says so,
  // writes nothing and ends with status 0.
  testsupport::TempDir failing("failingconverter");
  WriteFile(failing.File("plistutil"), "#!/bin/sh\necho 'ERROR: Failed to convert input file.'\n");
  fs::permissions(failing.File("plistutil"), fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string failingPath =
      failing.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  std::optional<testsupport::ScopedEnv> failingConverter;
  testsupport::TempDir noConverter("noconverter");
  std::vector<Case> cases = {
      {"full disk",
       [] {
         rlimit small{};
         ::getrlimit(RLIMIT_FSIZE, &small);
         small.rlim_cur = 200;
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [limit] { ::setrlimit(RLIMIT_FSIZE, &limit); }, "File too large"},
      {"binary document and a converter that fails",
       [&] { failingConverter.emplace("PATH", failingPath); }, [&] { failingConverter.reset(); },
       "binary"},
      {"binary document and no converter",
       [&] { failingConverter.emplace("PATH", noConverter.path().string()); },
       [&] { failingConverter.reset(); }, "needs plistutil (package libplist-utils)"},
  };
  if (::geteuid() != 0) {
    // Root writes into any folder.
    cases.push_back(
        {"read-only folder",
         [this] { fs::permissions(config_, fs::perms::owner_read | fs::perms::owner_exec); },
         [this] { fs::permissions(config_, fs::perms::owner_all); },
         "Could not open file for saving"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("a") + "</array>\n");
    WriteFile(PrefsPath(), text);
    if (std::string(c.name).find("binary") != std::string::npos) {
      const fs::path xml = config_ / "source.xml";
      fs::rename(PrefsPath(), xml);
      ASSERT_TRUE(fw::Shell::Execute(
                      {"plistutil", "-i", xml.string(), "-o", PrefsPath().string(), "-f", "bin"})
                      .started);
      fs::remove(xml);
    }
    messages_.clear();
    Restart();
    ASSERT_EQ(Rows(), std::vector<std::string>{"a"});
    const std::string before = ReadFile(PrefsPath());

    c.break_saving();
    Conn("b");
    Controller::SavePrefs(nullptr);
    Controller::SavePrefs(nullptr);
    c.mend_saving();
    ASSERT_EQ(messages_.size(), 1u);
    const std::string& told = messages_[0];
    const auto at = told.find(PrefsPath().string());
    EXPECT_NE(at, std::string::npos) << told;
    EXPECT_EQ(told.find(PrefsPath().string(), at + 1), std::string::npos) << "said twice: " << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_EQ(ReadFile(PrefsPath()), before);

    Controller::SavePrefs(nullptr);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_NE(ReadFile(PrefsPath()), before);

    c.break_saving();
    Controller::SavePrefs(nullptr);
    c.mend_saving();
    EXPECT_EQ(messages_.size(), 2u);
  }
  std::signal(SIGXFSZ, oldHandler);
}

// Beside the catalogue, start-up removes only what the program's own saves left:
// names a person or another program chose stay, however close to the program's, and a
// catalogue that is a link into another folder never has that folder cleaned.
TEST_F(PrefsTest, StartUpCleanUpKeepsWhatOthersMade) {
  const std::string name = Prefs::kPrefsFileName;
  const std::string text =
      PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("a") + "</array>\n");
  const std::vector<std::string> lookalikes = {name + ".tmp-backup", name + ".tmp-2024v1",
                                               name + " temp-MyCopy", name + ".tmp-x1Y2z3",
                                               name + " temp-Q9w8E7"};
  const fs::path other = config_ / "other";
  fs::create_directory(other);
  const std::vector<std::string> theirs = {"shared.plist.tmp-Ab12Cd", "shared.plist temp-Ab12Cd",
                                           fw::FolderItem::TemporaryNameFor("shared.plist")};
  struct Case {
    const char* name;
    bool linked;  // the catalogue is a link to "other/shared.plist"
  } cases[] = {{"catalogue in the folder", false}, {"catalogue a link elsewhere", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(PrefsPath());
    if (c.linked) {
      WriteFile(other / "shared.plist", text);
      fs::create_symlink(other / "shared.plist", PrefsPath());
    } else {
      WriteFile(PrefsPath(), text);
    }
    for (const auto& file : lookalikes) WriteFile(config_ / file, "mine");
    for (const auto& file : theirs) WriteFile(other / file, "theirs");
    Restart();
    EXPECT_EQ(Rows(), std::vector<std::string>{"a"});
    for (const auto& file : lookalikes) EXPECT_EQ(ReadFile(config_ / file), "mine") << file;
    for (const auto& file : theirs) EXPECT_EQ(ReadFile(other / file), "theirs") << file;
  }
}

TEST_F(PrefsTest, TemporaryFilesOfSavesCutShortAreRemovedAtStart) {
  const std::string name = Prefs::kPrefsFileName;
  WriteFile(PrefsPath(),
            PrefsText("<key>Connections</key>\n<array>\n" + ConnEntry("a") + "</array>\n"));
  WriteFile(config_ / fw::FolderItem::TemporaryNameFor(name), PrefsText(""));
  WriteFile(config_ / fw::FolderItem::TemporaryNameFor(name + " temp"), PrefsText(""));
  WriteFile(config_ / "notes.txt", "mine");
  Open();
  EXPECT_EQ(Rows(), std::vector<std::string>{"a"});
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(config_)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", name}));
}

// A binary catalogue is converted in a private working folder, which a run that was
// killed leaves with the catalogue's text inside: the next start removes it, and keeps
// the folder of a binary document still open.
TEST_F(PrefsTest, WorkingFolderOfAKilledRunIsRemovedAtStart) {
  const fs::path tmp = fs::temp_directory_path();
  const fs::path left = tmp / "portulan-plist-K1lled";
  fs::create_directory(left);
  fs::permissions(left, fs::perms::owner_all, fs::perm_options::replace);
  WriteFile(left / (std::string(Prefs::kPrefsFileName) + " temp"), PrefsText(ConnEntry("a")));
  const testsupport::TempDir other("otherdocument");
  WriteFile(other.File("source.xml"), PrefsText(""));
  ASSERT_EQ(fw::Shell::Execute({"plistutil", "-i", other.File("source.xml"), "-o",
                                other.File("open.plist"), "-f", "bin"})
                .exit_status,
            0);
  const plist open{fw::FolderItem(other.File("open.plist"))};
  ASSERT_FALSE(open.error) << open.errorMessage;
  ASSERT_TRUE(fs::exists(open.savePath.Path()));
  Open();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(open.savePath.Path()));
  fs::remove_all(left);
}

// Labels, notes and commands of every length up to 20 with "<", ">" or "&" at each
// place come back as they were after a restart: short ones and long ones are looked at
// differently when the writer looks for what to code.
TEST_F(PrefsTest, BracketsAndAmpersandsInTextsSurviveARestart) {
  Open();
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (char mark : {'<', '>', '&'}) {
        std::string text(length, 'a');
        text[at] = mark;
        texts.push_back(text);
      }
    }
  }
  for (const std::string& text : texts) {
    auto folder = Folder(text);
    auto c = Record(Conn(text, folder));
    c->Notes = text;
    c->User = text;
    c->Commands = {text, "ls"};
  }
  Controller::SavePrefs(nullptr);
  Restart();
  ASSERT_EQ(Tree().RootNodeCount(), static_cast<int>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    const Node folder = Tree().RootNodes(static_cast<int>(i));
    EXPECT_EQ(folder->Text(), text);
    ASSERT_EQ(folder->NodeCount(), 1) << text;
    const Connection& c = *Record(folder->Node(0));
    EXPECT_EQ(c.Label, text);
    EXPECT_EQ(c.Notes, text);
    EXPECT_EQ(c.User, text);
    EXPECT_EQ(c.Commands, (std::vector<std::string>{text, "ls"}));
  }
  EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// A large catalogue, 100,000 connections with short notes in 1,000 folders (about 72
// MB), loads, saves and loads again, and nobody is told anything.
TEST_F(PrefsTest, HundredThousandConnectionsLoadSaveAndLoadAgain) {
  static constexpr int kFolders = 1000;
  static constexpr int kPerFolder = 100;
  std::string body = "<key>Connections</key>\n<array>\n";
  body.reserve(std::size_t{80} << 20);
  int number = 0;
  for (int f = 0; f < kFolders; ++f) {
    body += "\t<dict>\n\t\t<key>Label</key>\n\t\t<string>folder " + std::to_string(f) +
            "</string>\n\t\t<key>Notes</key>\n\t\t<string></string>\n"
            "\t\t<key>Expanded</key>\n\t\t<false/>\n\t\t<key>Childs</key>\n\t\t<array>\n";
    for (int c = 0; c < kPerFolder; ++c, ++number) {
      const std::string n = std::to_string(number);
      body += "\t\t\t<dict>\n";
      for (const auto& [key, value] : std::initializer_list<std::pair<std::string, std::string>>{
               {"Label", "host " + n},
               {"Notes", "rack " + n + ", ask the night shift first"},
               {"UID", std::string(32 - n.size(), 'A') + n},
               {"Address", "host-" + n + ".example.lan"},
               {"User", "deploy"},
               {"Type", "SSH"},
               {"Directory", "/srv/www"},
               {"Port", "22"},
               {"Version", "Auto"},
               {"Encryption", "Auto"},
               {"EscapeChar", "~"}}) {
        body += "\t\t\t\t<key>" + key + "</key>\n\t\t\t\t<string>" + value + "</string>\n";
      }
      body +=
          "\t\t\t\t<key>Commands</key>\n\t\t\t\t<array>\n\t\t\t\t\t<string>uptime</string>\n"
          "\t\t\t\t</array>\n\t\t\t</dict>\n";
    }
    body += "\t\t</array>\n\t</dict>\n";
  }
  body += "</array>\n";
  const std::string text = PrefsText(body);
  ASSERT_GT(text.size(), std::size_t{64} << 20);
  WriteFile(PrefsPath(), text);

  auto check = [this] {
    ASSERT_EQ(Tree().RootNodeCount(), kFolders);
    const Node lastFolder = Tree().RootNodes(kFolders - 1);
    ASSERT_EQ(lastFolder->NodeCount(), kPerFolder);
    const Connection& last = *Record(lastFolder->Node(kPerFolder - 1));
    const std::string n = std::to_string(kFolders * kPerFolder - 1);
    EXPECT_EQ(last.Label, "host " + n);
    EXPECT_EQ(last.Address, "host-" + n + ".example.lan");
    EXPECT_EQ(last.Commands, std::vector<std::string>{"uptime"});
    EXPECT_TRUE(messages_.empty()) << messages_.front();
  };
  messages_.clear();
  Restart();
  check();
  Record(Tree().RootNodes(0)->Node(0))->Notes = "changed";
  Controller::SavePrefs(nullptr);
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_GT(fs::file_size(PrefsPath()), std::uint64_t{64} << 20);
  EXPECT_FALSE(fs::exists(DamagedPath()));
  Restart();
  check();
  EXPECT_EQ(Record(Tree().RootNodes(0)->Node(0))->Notes, "changed");
}

TEST_F(PrefsTest, DisplayOptionReachesTheFileWithTheNextSave) {
  Open();
  Controller::SavePrefs(nullptr);
  Controller::SetStatusMenuVisible(false);
  Controller::SetDockMenuVisible(false);
  EXPECT_TRUE(Saved()->root->GetBoolean("StatusMenuVisible", true));
  Controller::OnWindowClose();
  auto doc = Saved();
  EXPECT_FALSE(doc->root->GetBoolean("StatusMenuVisible", true));
  EXPECT_FALSE(doc->root->GetBoolean("DockMenuVisible", true));
}

// ---- the detail pane option, at the main window's design sizes

TEST_F(PrefsTest, DetailPaneLayoutFollowsThePage) {
  Open();
  struct Case {
    int page;
    bool show;
    int tree_height;
    int min_height;
  } cases[] = {
      {0, true, 272, 445}, {1, true, 384, 333}, {2, true, 597, 120},
      {0, false, 597, 64}, {1, false, 597, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + (c.show ? " shown" : " hidden"));
    window_->SetHeight(664);
    window_->pane->SetValue(c.page);
    Controller::SetDetailVisible(c.show);
    EXPECT_EQ(Tree().Height(), c.tree_height);
    EXPECT_EQ(window_->MinHeight(), c.min_height);
    EXPECT_EQ(window_->pane->Visible(), c.show);
    EXPECT_EQ(Controller::DetailVisible(), c.show);
  }
}

TEST_F(PrefsTest, ShowingThePaneRaisesAShortWindow) {
  Open();
  window_->pane->SetValue(0);
  Controller::SetDetailVisible(false);
  window_->SetHeight(300);
  Controller::SetDetailVisible(true);
  EXPECT_EQ(window_->Height(), 445);
  EXPECT_EQ(Tree().Height(), 53);
}

}  // namespace
}  // namespace catalogue_test
