// Imported values that hold line breaks, from either source: kept as the detail pane
// keeps a line break typed into it, so the catalogue file reads back as it was written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "import/JellyfisshImport.h"
#include "import/TelnetLauncherImport.h"
#include "import_fixture.h"
#include "platform/framework/controls.h"

namespace importtest {
namespace {

class LineBreaksTest : public ImportTest {
 protected:
  // What the detail pane stores for `text` typed into its notes, the field that takes
  // several lines.
  std::string AsThePaneStores(const std::string& text) const {
    auto& notes = window_->Get<fw::EditField>("ConnNotesEditField");
    notes.SetText(text);
    return notes.Text();
  }

  // The imported folder, then its connection's label, user, address and port.
  std::vector<std::string> Imported() const {
    const Node folder = LastRoot()->Node(0);
    const auto c = Connections(folder).at(0);
    return {folder->ItemData<ConnectionFolder>()->Label, c->Label, c->User, c->Address, c->Port};
  }

  // The catalogue as the program leaves it when it quits and finds it when it starts.
  void Restart() {
    window_->Close();
    Prefs::prefsPlist = nullptr;
    window_ = Window1::Shared();
  }
};

TEST_F(LineBreaksTest, ImportedLineBreaksAreStoredAsThePaneStoresThemAndReadBackUnchanged) {
  // Each value as a line feed, a carriage return and line feed, and a carriage return
  // break it; the XML reader turns a written line end into a line feed.
  const std::vector<std::string> values = {"Work\nplace", "Mail\nserver", "u\r\nv\n", "h\rost",
                                           "2\n\n2"};
  std::string bookmark = "<bookmark><f>Mail\nserver</f><f>u&#13;&#10;v&#10;</f><f>h&#13;ost</f>";
  for (int i = 3; i < 15; ++i) bookmark += "<f/>";
  bookmark += "<f>2\r\n\r2</f>";
  for (int i = 16; i < 28; ++i) bookmark += "<f/>";
  bookmark += "<f>Work\r\nplace</f></bookmark>";
  struct Case {
    const char* name;
    fs::path file;
    std::string bytes;
    std::function<void()> import;
  };
  const Case cases[] = {
      {"JellyfiSSH", JellyfishFile(), "<j><list>" + bookmark + "</list></j>",
       [] { JellyfisshImport().Process(false); }},
      {"TelnetLauncher", TelnetLauncherFile(),
       "<Groups><Group name='Work&#10;place'><Bookmark name='Mail&#10;server' "
       "login='u&#13;&#10;v&#10;' server='h&#13;ost' port='2&#10;&#10;2'/></Group></Groups>",
       [] { TelnetLauncherImport().Process(false); }},
  };
  std::vector<std::string> stored;
  for (const auto& v : values) stored.push_back(AsThePaneStores(v));
  ASSERT_EQ(stored[1], "Mail\rserver");

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutSource(c.file, c.bytes);
    c.import();
    EXPECT_EQ(Imported(), stored);
    const std::string saved = SavedCatalogue();

    Restart();
    EXPECT_EQ(Imported(), stored);
    Controller::SavePrefs(nullptr);
    EXPECT_EQ(SavedCatalogue(), saved);
  }
}

}  // namespace
}  // namespace importtest
