// Options that a hand-edited or foreign preferences file holds as another type than the
// program writes: read as they stand, then replaced by the person's own later choices,
// which reach the file and last across a restart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/Prefs.h"
#include "controls/EnhancedPopupMenu.h"
#include "launch/BaseApp.h"
#include "main_window_fixture.h"
#include "platform/framework/aside.h"
#include "platform/framework/core/script_runner.h"
#include "tests/support/test_support.h"

namespace {

class Window1StoredOptionsTest : public MainWindowTest {
 protected:
  void TearDown() override {
    fw::SetScriptHook(nullptr);
    MainWindowTest::TearDown();
  }

  // Starts again on a file of two connections, "a" and "b", and the root entries given.
  void OpenWith(const std::string& entries) {
    window_->Close();
    testsupport::WriteFile(
        Prefs::GetPrefsFile().AbsolutePath(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>Connections</key>\n\t<array>\n"
        "\t\t<dict>\n\t\t\t<key>Address</key>\n\t\t\t<string>a.example</string>\n"
        "\t\t\t<key>Label</key>\n\t\t\t<string>a</string>\n\t\t</dict>\n"
        "\t\t<dict>\n\t\t\t<key>Address</key>\n\t\t\t<string>b.example</string>\n"
        "\t\t\t<key>Label</key>\n\t\t\t<string>b</string>\n\t\t</dict>\n"
        "\t</array>\n" +
            entries + "</dict>\n</plist>\n");
    window_ = Window1::Shared();
  }
  // Closes the window, which saves, and starts again on what was saved.
  std::string Restart() {
    window_->Close();
    const std::string saved = testsupport::ReadFile(Prefs::GetPrefsFile().AbsolutePath());
    window_ = Window1::Shared();
    return saved;
  }
  EnhancedPopupMenu& Clients() const { return window_->Get<EnhancedPopupMenu>("AppPopupMenu"); }
};

const char* const kTrueOfAnotherType[] = {"<integer>1</integer>", "<string>true</string>",
                                          "<real>1</real>"};

// The chosen client is the one a connection opens with, whatever the file held before.
TEST_F(Window1StoredOptionsTest, ChosenClientReplacesARowOfAnotherType) {
  struct Case {
    const char* stored;
    int row_read;
  } cases[] = {
      {"<string>9</string>", 9},
      {"<real>9</real>", 9},
      {"<string>Transmit</string>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    OpenWith(std::string("\t<key>AppPopupMenu</key>\n\t") + c.stored + "\n");
    EXPECT_EQ(Clients().ListIndex(), c.row_read);

    Clients().SetListIndex(8, true);  // the person chooses Cyberduck
    ASSERT_EQ(Clients().List(8), "Cyberduck");
    std::vector<std::string> records;
    fw::SetScriptHook([&](int, const std::vector<fw::ScriptParam>& params) {
      for (const auto& p : params) records.push_back(p.text);
    });
    BaseApp::Running = false;
    Tree().SetSelectedIndex(0);
    window_->Get<fw::PushButton>("OpenButton").Push();
    fw::FinishWorkAside();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("_App: \"Cyberduck\""), std::string::npos) << records[0];
    fw::SetScriptHook(nullptr);

    const std::string saved = Restart();
    EXPECT_NE(saved.find("<key>AppPopupMenu</key>\n\t<integer>8</integer>"), std::string::npos)
        << saved;
    EXPECT_EQ(Clients().ListIndex(), 8);
  }
}

TEST_F(Window1StoredOptionsTest, SelectedRowReplacesARowOfAnotherType) {
  for (const char* stored : {"<string>1</string>", "<real>1</real>", "<true/>"}) {
    SCOPED_TRACE(stored);
    OpenWith(std::string("\t<key>SelectedNode</key>\n\t") + stored + "\n");
    Tree().SetSelectedIndex(0);
    const std::string saved = Restart();
    EXPECT_NE(saved.find("<key>SelectedNode</key>\n\t<integer>0</integer>"), std::string::npos)
        << saved;
    ASSERT_NE(Tree().SelectedNode(), nullptr);
    EXPECT_EQ(Tree().SelectedNode()->Text(), "a");
  }
}

// Read as off; shown again with the Detail button, the pane stays shown from one
// selection to the next and after a restart.
TEST_F(Window1StoredOptionsTest, DetailPaneShownAgainStaysShown) {
  for (const char* stored : kTrueOfAnotherType) {
    SCOPED_TRACE(stored);
    OpenWith(std::string("\t<key>DetailVisible</key>\n\t") + stored + "\n");
    EXPECT_FALSE(Pages().Visible());

    window_->Get<fw::BevelButton>("DetailButton").Push();
    EXPECT_TRUE(Pages().Visible());
    Tree().SetSelectedIndex(1);
    Tree().SetSelectedIndex(0);
    EXPECT_TRUE(Pages().Visible());
    EXPECT_EQ(Pages().Value(), 0);

    const std::string saved = Restart();
    EXPECT_NE(saved.find("<key>DetailVisible</key>\n\t<true/>"), std::string::npos) << saved;
    EXPECT_TRUE(Pages().Visible());
  }
}

}  // namespace
