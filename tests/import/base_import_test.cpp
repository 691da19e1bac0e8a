// The three steps every importer places its entries with.
#include <gtest/gtest.h>

#include "import/BaseImport.h"
#include "import_fixture.h"
#include "platform/framework/core/exceptions.h"

namespace importtest {
namespace {

using BaseImportTest = ImportTest;

// Builds a fresh folder from the controller with only its label set; it sits in no tree until
// AddFolder places it under the import's root.
std::shared_ptr<ConnectionFolder> Folder(const std::string& label) {
  auto folder = Controller::GetNewConnectionFolder();
  folder->Label = label;
  return folder;
}

// Builds a fresh connection with only its label set; AddConnection later hangs it under whichever
// folder is current.
std::shared_ptr<Connection> Conn(const std::string& label) {
  auto conn = Controller::GetNewConnection();
  conn->Label = label;
  return conn;
}

// AddRootFolder appends " Import" to the source name, so "JellyfiSSH" becomes "JellyfiSSH Import".
// It adds that folder after the existing entries and leaves CurrentNode null until a folder is
// added.
TEST_F(BaseImportTest, RootFolderGoesLastAndChangesNothingElse) {
  BaseImport import;
  EXPECT_FALSE(import.CanImportPasswords);
  import.AddRootFolder("JellyfiSSH");
  ASSERT_TRUE(import.RootNode);
  EXPECT_EQ(import.CurrentNode, nullptr);
  EXPECT_EQ(LastRoot(), import.RootNode);
  EXPECT_EQ(import.RootNode->ItemData<ConnectionFolder>()->Notes, "");
  EXPECT_EQ(Outline(), (std::vector<std::string>{"[Existing]+", "  kept = @: SSH/Auto/Auto",
                                                 "[JellyfiSSH Import]"}));
  // Row 0 is the open "Existing" folder and row 1 its "kept" connection, so the selection made in
  // SetUp is untouched.
  EXPECT_EQ(Tree().SelectedIndex(), 1);
  EXPECT_EQ(SavedCatalogue(), saved_before_);  // none of the steps saves
}

// Each AddFolder puts its folder under the root in call order and makes it current. Connections go
// into the current folder, so pointing CurrentNode back at "one" sends "c" there, and "three"
// stays empty.
TEST_F(BaseImportTest, FoldersInCallOrderConnectionsIntoTheCurrentFolder) {
  BaseImport import;
  import.AddRootFolder("Source");
  import.AddFolder(Folder("one"));
  const Node first = import.CurrentNode;
  import.AddFolder(Folder("two"));
  import.AddConnection(Conn("a"), false);
  import.AddConnection(Conn("b"), true);  // the flag changes nothing
  import.AddFolder(Folder("three"));
  import.CurrentNode = first;
  import.AddConnection(Conn("c"), false);
  EXPECT_EQ(Outline(import.RootNode),
            (std::vector<std::string>{"[Source Import]", "  [one]", "    c = @: SSH/Auto/Auto",
                                      "  [two]", "    a = @: SSH/Auto/Auto",
                                      "    b = @: SSH/Auto/Auto", "  [three]"}));
}

// AddFolder needs a root and AddConnection needs a current folder; either missing throws
// NilObjectException and leaves the root empty.
TEST_F(BaseImportTest, StepsOutOfOrderFailWithAMissingObject) {
  BaseImport import;
  EXPECT_THROW(import.AddFolder(Folder("early")), fw::NilObjectException);
  import.AddRootFolder("Source");
  EXPECT_THROW(import.AddConnection(Conn("early"), false), fw::NilObjectException);
  EXPECT_EQ(Outline(import.RootNode), std::vector<std::string>{"[Source Import]"});
}

// A second AddRootFolder adds a new root beside the first, which keeps its contents. RootNode then
// names only the newest.
TEST_F(BaseImportTest, EachRunAddsARootFolderAndKeepsTheLastRunsNodes) {
  BaseImport import;
  import.AddRootFolder("Source");
  import.AddFolder(Folder("first run"));
  const Node first_root = import.RootNode;
  import.AddRootFolder("Source");
  EXPECT_NE(import.RootNode, first_root);
  EXPECT_EQ(Outline(),
            (std::vector<std::string>{"[Existing]+", "  kept = @: SSH/Auto/Auto", "[Source Import]",
                                      "  [first run]", "[Source Import]"}));
  import.Process(true);  // the base's own import does nothing
  // Three top-level entries: "Existing" and the two import roots, since the base Process adds
  // nothing.
  EXPECT_EQ(Tree().RootNodeCount(), 3);
}

}  // namespace
}  // namespace importtest
