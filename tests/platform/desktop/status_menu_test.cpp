/*
 * Tests a menu model whose items link down to submenus and whose submenus point back up through
 * supermenu, the status item that mirrors such a menu into a toolkit menu, and the conversion of a
 * picture and mask into an image. A global environment keeps one QApplication alive for all tests.
 * RecordingItem logs a connection name into the fixture's log_ when its action runs, and
 * BuildSample builds a three-level tree by walking down and back up. The tests cover ownership of
 * the tree, when an action runs and on which thread, the containment of its exceptions, and how
 * the toolkit menu follows edits and wholly new menus.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/ns_image_mbs.h"
#include "platform/desktop/ns_image_mbs_p.h"
#include "platform/desktop/ns_menu_mbs.h"
#include "platform/desktop/ns_status_item_mbs.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/event.h"
#include "platform/framework/graphics.h"

namespace desktop {
namespace {

using ::testing::ElementsAre;

// Qt widgets need a QApplication; the environment makes it before the first test and destroys it
// after the last.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps references to argc and argv, which must outlive it.
    static int argc = 1;
    static char name[] = "test_desktop";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Registered during static initialization; googletest takes ownership of the environment.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The item the program subclasses: it knows what it opens.
class RecordingItem : public NSMenuItemMBS {
 public:
  // conn is the text logged when the action runs; MakeItem passes the title unless it is given
  // another.
  explicit RecordingItem(std::string conn, std::vector<std::string>* log)
      : conn_(std::move(conn)), log_(log) {}
  // Runs after the log entry, so a test can throw or rebuild from inside the action and still see
  // which item ran.
  std::function<void()> extra;
  // Thread of the last Action call, checked by the cross-thread test.
  std::thread::id ran_on;

 protected:
  void Action() override {
    ran_on = std::this_thread::get_id();
    // log_ is not owned and must outlive the item; here it is the fixture's own vector.
    log_->push_back(conn_);
    if (extra) extra();
  }

 private:
  std::string conn_;
  std::vector<std::string>* log_;
};

std::shared_ptr<RecordingItem> MakeItem(const std::string& title, std::vector<std::string>* log,
                                        std::string conn = {}) {
  // An explicit conn lets two items with the same title be told apart in the log.
  auto item = std::make_shared<RecordingItem>(conn.empty() ? title : conn, log);
  item->CreateMenuItem(title, "");
  // Enabled explicitly, since PerformAction runs only for enabled items.
  item->setEnabled(true);
  return item;
}

// Builds a menu the way the status menu walk does: a current menu that goes down
// into a folder's submenu and back up through supermenu.
class StatusMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::SetUnhandledExceptionHandler(
        [this](std::exception_ptr e) { unhandled_.push_back(fw::ExceptionMessage(e)); });
  }
  void TearDown() override { fw::SetUnhandledExceptionHandler(nullptr); }

  // Top: "a & b", folder "F" { "c", folder "G" { "d" } }, "e".
  std::shared_ptr<NSMenuMBS> BuildSample(std::shared_ptr<NSMenuMBS> top = nullptr) {
    // A menu passed in is filled in place, so one already set on a status item can be filled
    // afterwards.
    if (!top) top = std::make_shared<NSMenuMBS>("");
    auto current = top;
    auto add = [&](const std::string& title) { current->addItem(MakeItem(title, &log_)); };
    auto enter = [&](const std::string& folder) {
      current->addItem(MakeItem(folder, &log_));
      auto sub = std::make_shared<NSMenuMBS>("");
      // Attaches the new submenu to the folder item just added, the last one, before descending
      // into it.
      current->Item(current->numberOfItems() - 1)->setSubmenu(sub);
      current = sub;
    };
    // Climbing back up relies on setSubmenu having set the submenu's supermenu.
    auto leave = [&] { current = current->supermenu(); };
    add("a & b");
    enter("F");
    add("c");
    enter("G");
    add("d");
    leave();
    leave();
    add("e");
    // Two enters and two leaves must bring the walk back to the top menu.
    EXPECT_EQ(current, top);
    return top;
  }

  std::vector<std::string> log_;
  std::vector<std::string> unhandled_;
};

TEST_F(StatusMenuTest, MenusNestThroughSubmenuAndSupermenu) {
  auto top = BuildSample();
  ASSERT_EQ(top->numberOfItems(), 3);
  EXPECT_EQ(top->supermenu(), nullptr);
  auto folder = top->Item(1)->submenu();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->supermenu(), top);
  EXPECT_EQ(top->Item(1)->menu(), top);
  EXPECT_EQ(folder->Item(1)->submenu()->supermenu(), folder);
  // Valid indices run from 0 to numberOfItems() - 1; indices past either end throw.
  EXPECT_THROW(top->Item(3), fw::OutOfBoundsException);
  EXPECT_THROW(top->Item(-1), fw::OutOfBoundsException);

  // A submenu taken off its item no longer claims that item's menu.
  top->Item(1)->setSubmenu(nullptr);
  EXPECT_EQ(folder->supermenu(), nullptr);
}

TEST_F(StatusMenuTest, DroppingTheTopMenuFreesTheWholeTree) {
  // Weak pointers watch the tree without keeping any of it alive.
  std::weak_ptr<NSMenuMBS> top_alive, inner_alive;
  std::weak_ptr<NSMenuItemMBS> item_alive;
  {
    auto top = BuildSample();
    top_alive = top;
    inner_alive = top->Item(1)->submenu()->Item(1)->submenu();
    item_alive = top->Item(1)->submenu()->Item(0);
  }
  // Only top was held strongly; ownership runs downward, so the inner submenu and the items go
  // with it.
  EXPECT_TRUE(top_alive.expired());
  EXPECT_TRUE(inner_alive.expired());
  EXPECT_TRUE(item_alive.expired());
}

TEST_F(StatusMenuTest, ActionRunsOnlyForAnEnabledLeafItem) {
  auto top = BuildSample();
  EXPECT_TRUE(top->Item(0)->PerformAction());
  top->Item(2)->setEnabled(false);
  EXPECT_FALSE(top->Item(2)->PerformAction());
  EXPECT_FALSE(top->Item(1)->PerformAction());  // opens its submenu instead
  // Of "a & b", the disabled "e" and the folder "F", only the first ran, so the log holds one
  // entry.
  EXPECT_THAT(log_, ElementsAre("a & b"));
}

TEST_F(StatusMenuTest, ExceptionsFromActionStopAtTheBoundary) {
  auto item = MakeItem("x", &log_);
  item->extra = [] { throw fw::NilObjectException("no connection"); };
  // PerformAction catches the exception and hands it to the unhandled-exception handler with its
  // message.
  EXPECT_NO_THROW(item->PerformAction());
  EXPECT_THAT(unhandled_, ElementsAre("no connection"));
}

TEST_F(StatusMenuTest, ActionSurvivesItsMenuBeingRebuilt) {
  auto top = std::make_shared<NSMenuMBS>("");
  std::vector<std::shared_ptr<NSMenuItemMBS>> items;  // as the program keeps them
  auto item = MakeItem("x", &log_);
  top->addItem(item);
  items.push_back(item);
  // Once item is reset, the menu and the vector are the only owners; raw reaches the item after
  // the action drops both.
  RecordingItem* raw = item.get();
  item.reset();
  raw->extra = [&] {
    items.clear();  // a rebuild drops every item, the running one included
    top = std::make_shared<NSMenuMBS>("");
    log_.push_back("rebuilt");
  };
  // The action completes and logs even though its own item and menu are released while it runs.
  EXPECT_TRUE(raw->PerformAction());
  EXPECT_THAT(log_, ElementsAre("x", "rebuilt"));
}

TEST_F(StatusMenuTest, ActionFromAnotherThreadRunsOnTheMainThread) {
  auto item = MakeItem("x", &log_);
  bool queued = false;
  // From a thread other than the main one, PerformAction returns true at once and queues the
  // action.
  std::thread other([&] { queued = item->PerformAction(); });
  other.join();
  EXPECT_TRUE(queued);
  EXPECT_TRUE(log_.empty());  // not yet: it waits for the main thread
  // Processing events on the main thread runs the queued action, so ran_on is this test's thread.
  QCoreApplication::processEvents();
  EXPECT_THAT(log_, ElementsAre("x"));
  EXPECT_EQ(item->ran_on, std::this_thread::get_id());
}

TEST_F(StatusMenuTest, StatusItemWorksWithoutATray) {
  NSStatusItemMBS status;
  EXPECT_FALSE(status.IsInStatusBar());
  EXPECT_EQ(status.menu(), nullptr);

  // Without a tray, CreateMenu returns false, yet the item counts as in the status bar, unshown,
  // with its length kept.
  EXPECT_FALSE(status.CreateMenu(24.0f));  // headless: no system tray
  EXPECT_TRUE(status.IsInStatusBar());
  EXPECT_FALSE(status.IsShown());
  EXPECT_FLOAT_EQ(status.length(), 24.0f);
  EXPECT_EQ(status.menu(), nullptr);  // creating puts no menu in
  status.setHighlightMode(true);
  EXPECT_TRUE(status.HighlightMode());
  auto image = std::make_shared<NSImageMBS>();
  status.setImage(image);
  EXPECT_EQ(status.image(), image);

  auto menu = std::make_shared<NSMenuMBS>("");
  status.setMenu(menu);
  EXPECT_EQ(status.menu(), menu);

  // Close takes the item out of the status bar and drops its menu, leaving an empty toolkit
  // outline.
  status.Close();
  EXPECT_FALSE(status.IsInStatusBar());
  EXPECT_EQ(status.menu(), nullptr);
  EXPECT_TRUE(status.ToolkitMenuOutline().empty());
}

TEST_F(StatusMenuTest, ToolkitMenuShowsLabelsAsWrittenAndFollowsTheModel) {
  NSStatusItemMBS status;
  status.CreateMenu(24.0f);
  auto top = std::make_shared<NSMenuMBS>("");
  status.setMenu(top);
  EXPECT_TRUE(status.ToolkitMenuOutline().empty());  // an empty catalogue: an empty menu

  // Filled after it was set, as the walk does.
  BuildSample(top);
  top->Item(2)->setEnabled(false);
  auto empty_folder = MakeItem("&Empty", &log_);
  empty_folder->setSubmenu(std::make_shared<NSMenuMBS>(""));
  top->addItem(empty_folder);
  // "&" is doubled so that the toolkit shows it as written rather than as a mnemonic marker;
  // disabled entries are tagged, and a folder with an empty submenu still shows " >".
  EXPECT_THAT(status.ToolkitMenuOutline(),
              ElementsAre("a && b", "F >", "  c", "  G >", "    d", "e [disabled]", "&&Empty >"));

  // A title change shows without setting the menu again.
  top->Item(0)->setTitle("renamed");
  EXPECT_EQ(status.ToolkitMenuOutline().front(), "renamed");
}

TEST_F(StatusMenuTest, ChoosingToolkitEntriesReachesTheirOwnItems) {
  NSStatusItemMBS status;
  status.CreateMenu(24.0f);
  auto top = std::make_shared<NSMenuMBS>("");
  top->addItem(MakeItem("same", &log_, "first"));
  top->addItem(MakeItem("same", &log_, "second"));
  auto folder = MakeItem("F", &log_);
  auto sub = std::make_shared<NSMenuMBS>("");
  sub->addItem(MakeItem("inner", &log_));
  folder->setSubmenu(sub);
  top->addItem(folder);
  status.setMenu(top);

  // Each entry is named by its positions from the top: {2, 0} is "inner" inside "F", positions
  // past the end return false, and items with the same title reach their own conn.
  EXPECT_TRUE(status.TriggerToolkitEntry({1}));
  EXPECT_TRUE(status.TriggerToolkitEntry({0}));
  EXPECT_TRUE(status.TriggerToolkitEntry({2, 0}));
  EXPECT_FALSE(status.TriggerToolkitEntry({3}));
  EXPECT_FALSE(status.TriggerToolkitEntry({2, 1}));
  EXPECT_THAT(log_, ElementsAre("second", "first", "inner"));

  // A disabled entry returns false and logs nothing.
  top->Item(0)->setEnabled(false);
  EXPECT_FALSE(status.TriggerToolkitEntry({0}));
  EXPECT_THAT(log_, ElementsAre("second", "first", "inner"));
}

// The program builds a whole new menu after every change: the toolkit menu shown
// before follows it, whether or not the new menu has the same shape.
TEST_F(StatusMenuTest, ToolkitMenuFollowsMenusBuiltAnew) {
  NSStatusItemMBS status;
  status.CreateMenu(24.0f);
  // Each build makes a fresh tree, with every conn tagged by the build, and sets it on the status
  // item.
  auto build = [&](const std::vector<std::string>& inner, const std::string& tag) {
    auto top = std::make_shared<NSMenuMBS>("");
    top->addItem(MakeItem("a", &log_, "a" + tag));
    auto folder = MakeItem("F", &log_);
    auto sub = std::make_shared<NSMenuMBS>("");
    for (const auto& title : inner) sub->addItem(MakeItem(title, &log_, title + tag));
    folder->setSubmenu(sub);
    top->addItem(folder);
    status.setMenu(top);
    return top;
  };
  std::weak_ptr<NSMenuMBS> first = build({"x", "y"}, "1");
  EXPECT_THAT(status.ToolkitMenuOutline(), ElementsAre("a", "F >", "  x", "  y"));

  // The same shape: the entries shown take the new titles and choose the new items.
  build({"x", "renamed"}, "2");
  // The status item does not keep the replaced menu alive.
  EXPECT_TRUE(first.expired());
  EXPECT_THAT(status.ToolkitMenuOutline(), ElementsAre("a", "F >", "  x", "  renamed"));
  // {1, 1} is "renamed" and {0} is "a", and the log shows that the build-2 items answered.
  EXPECT_TRUE(status.TriggerToolkitEntry({1, 1}));
  EXPECT_TRUE(status.TriggerToolkitEntry({0}));
  EXPECT_THAT(log_, ElementsAre("renamed2", "a2"));

  // Another shape, at each level.
  build({"x"}, "3");
  EXPECT_THAT(status.ToolkitMenuOutline(), ElementsAre("a", "F >", "  x"));
  auto top = build({"x", "y", "z"}, "4");
  top->addItem(MakeItem("last", &log_, "last4"));
  EXPECT_THAT(status.ToolkitMenuOutline(), ElementsAre("a", "F >", "  x", "  y", "  z", "last"));
  // {1, 2} reaches "z" of build 4, and {2} reaches the "last" entry added after setMenu.
  EXPECT_TRUE(status.TriggerToolkitEntry({1, 2}));
  EXPECT_TRUE(status.TriggerToolkitEntry({2}));
  EXPECT_THAT(log_, ElementsAre("renamed2", "a2", "z4", "last4"));

  // A folder entry that becomes a connection's entry, and back.
  auto flat = std::make_shared<NSMenuMBS>("");
  flat->addItem(MakeItem("a", &log_, "a5"));
  // "F" without a submenu is a plain entry whose own action runs.
  flat->addItem(MakeItem("F", &log_, "F5"));
  status.setMenu(flat);
  EXPECT_THAT(status.ToolkitMenuOutline(), ElementsAre("a", "F"));
  EXPECT_TRUE(status.TriggerToolkitEntry({1}));
  build({"x"}, "6");
  EXPECT_THAT(status.ToolkitMenuOutline(), ElementsAre("a", "F >", "  x"));
  // Once it is a folder again, {1, 0} reaches "x" of build 6.
  EXPECT_TRUE(status.TriggerToolkitEntry({1, 0}));
  EXPECT_THAT(log_, ElementsAre("renamed2", "a2", "z4", "last4", "F5", "x6"));
}

TEST_F(StatusMenuTest, SubmenuHoldingItsOwnAncestorDoesNotLoop) {
  NSStatusItemMBS status;
  status.CreateMenu(24.0f);
  auto top = std::make_shared<NSMenuMBS>("");
  auto item = MakeItem("loop", &log_);
  top->addItem(item);
  status.setMenu(top);
  // The item's submenu is now the top menu itself; the outline stops at that ancestor instead of
  // descending into it again.
  item->setSubmenu(top);
  EXPECT_THAT(status.ToolkitMenuOutline(), ElementsAre("loop"));
  item->setSubmenu(nullptr);  // break the cycle so the menu can be freed
}

TEST(NSImageMBS, PictureWithMask) {
  fw::Picture red(16, 12);
  {
    auto g = red.Graphics();
    g->SetForeColor(0xFF0000);
    // A 16 by 12 picture filled with red.
    g->FillRect(0, 0, 16, 12);
  }
  fw::Picture mask(16, 12);
  {
    auto g = mask.Graphics();
    g->SetForeColor(0xFFFFFF);
    g->FillRect(0, 0, 16, 12);
    // The mask is white everywhere except its left column, which is black.
    g->SetForeColor(0x000000);
    g->FillRect(0, 0, 1, 12);  // only the left column shows
  }

  NSImageMBS plain(&red);
  EXPECT_FALSE(plain.IsEmpty());
  EXPECT_DOUBLE_EQ(plain.width(), 16.0);
  EXPECT_DOUBLE_EQ(plain.height(), 12.0);
  // Without a mask, every pixel is opaque.
  EXPECT_EQ(qAlpha(plain.impl().image.pixel(8, 5)), 255);

  NSImageMBS masked(&red, &mask);
  const QImage& out = masked.impl().image;
  // Where the mask is black, the red shows fully opaque; where it is white, the pixel is
  // transparent.
  EXPECT_EQ(qAlpha(out.pixel(0, 5)), 255);
  EXPECT_EQ(qRed(out.pixel(0, 5)), 255);
  EXPECT_EQ(qAlpha(out.pixel(8, 5)), 0);

  // A null picture, or none at all, gives an empty image of width 0.
  EXPECT_TRUE(NSImageMBS(nullptr).IsEmpty());
  EXPECT_TRUE(NSImageMBS().IsEmpty());
  EXPECT_DOUBLE_EQ(NSImageMBS().width(), 0.0);
}

}  // namespace
}  // namespace desktop
