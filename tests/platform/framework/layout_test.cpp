/*
 * Checks the framework's lock-edge resizing at three levels: the single-rectangle rule
 * FollowResize, the whole-layout solver ResizeLayout over rows linked to their containers by
 * index, and a live window whose controls are built from the same rows. One design table,
 * MainWindowDesign, feeds both the solver test and DesignWindow. So the expected rectangles in
 * ResizeCases serve both for the pure computation and for a real window resized by the same
 * amount. The FollowCase table pins each lock combination against a container that grows by 100 by
 * 50, shrinks, or moves by 7 by 9.
 */
#include "platform/framework/layout.h"

#include <gtest/gtest.h>

#include "platform/framework/application.h"
#include "platform/framework/controls.h"
#include "tests/support/case_name.h"

namespace {

using fw::LayoutEntry;
using fw::LockEdges;
using fw::Rect;

// As the FollowCase table shows, a right or bottom lock alone shifts a rectangle by its
// container's growth, and a pair of opposite locks stretches it. A left or top lock alone, like no
// lock, leaves it where it is.
constexpr LockEdges kNone{};
constexpr LockEdges kLeft{.left = true};
constexpr LockEdges kRight{.right = true};
constexpr LockEdges kLeftRight{.left = true, .right = true};
constexpr LockEdges kAll{.left = true, .top = true, .right = true, .bottom = true};
constexpr LockEdges kLeftRightBottom{.left = true, .right = true, .bottom = true};
constexpr LockEdges kRightBottom{.right = true, .bottom = true};
constexpr LockEdges kTopBottom{.top = true, .bottom = true};
constexpr LockEdges kBottom{.bottom = true};

// One FollowResize scenario: dx and dy are how far the container moved, dw and dh how much it
// grew, and expected is the rectangle afterwards in left, top, width, height order.
struct FollowCase {
  const char* name;
  Rect rect;
  LockEdges locks;
  int dx, dy, dw, dh;
  Rect expected;
};

// gtest finds this overload by argument lookup and prints a failing parameter as its case name
// instead of its raw bytes.
void PrintTo(const FollowCase& c, std::ostream* os) { *os << testsupport::CaseName(c.name); }

class FollowResizeTest : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowResizeTest, FollowsItsLocks) {
  const FollowCase& c = GetParam();
  EXPECT_EQ(fw::FollowResize(c.rect, c.locks, c.dx, c.dy, c.dw, c.dh), c.expected) << c.name;
}

// Worked numbers: right only moves left 10 + 100 = 110, and all four locks with -5, -8 give 30 - 5
// = 25 by 40 - 8 = 32. Shrinking by 50 leaves width 30 - 50 = -20, which is kept rather than
// clamped.
INSTANTIATE_TEST_SUITE_P(
    Cases, FollowResizeTest,
    testing::Values(
        FollowCase{"no locks keep place and size",
                   {10, 20, 30, 40},
                   kNone,
                   0,
                   0,
                   100,
                   50,
                   {10, 20, 30, 40}},
        FollowCase{
            "left only keeps place", {10, 20, 30, 40}, kLeft, 0, 0, 100, 50, {10, 20, 30, 40}},
        FollowCase{"right only moves", {10, 20, 30, 40}, kRight, 0, 0, 100, 50, {110, 20, 30, 40}},
        FollowCase{"left and right stretch",
                   {10, 20, 30, 40},
                   kLeftRight,
                   0,
                   0,
                   100,
                   50,
                   {10, 20, 130, 40}},
        FollowCase{"top and bottom stretch",
                   {10, 20, 30, 40},
                   kTopBottom,
                   0,
                   0,
                   100,
                   50,
                   {10, 20, 30, 90}},
        FollowCase{
            "bottom only moves down", {10, 20, 30, 40}, kBottom, 0, 0, 100, 50, {10, 70, 30, 40}},
        FollowCase{
            "all four stretch both ways", {10, 20, 30, 40}, kAll, 0, 0, -5, -8, {10, 20, 25, 32}},
        FollowCase{
            "moves with its container", {10, 20, 30, 40}, kNone, 7, 9, 0, 0, {17, 29, 30, 40}},
        FollowCase{"shrinks below zero without losing the size",
                   {10, 20, 30, 40},
                   kLeftRight,
                   0,
                   0,
                   -50,
                   0,
                   {10, 20, -20, 40}}),
    [](const testing::TestParamInfo<FollowCase>& info) {
      // Each row's name becomes the test's name suffix, and gtest rejects duplicate suffixes, so
      // the names must differ.
      return testsupport::CaseName(info.param.name);
    });

// The main window's design: the rows name the controls the worked example checks.
struct DesignRow {
  const char* name;
  Rect rect;
  LockEdges locks;
  // DesignWindow::CreateControls looks this index up among the controls made so far, so a
  // container must come earlier in the table than its contents.
  int container;  // row index, -1 for the window
};

// Built once and shared; the row order is also the order of the rectangles ResizeLayout returns,
// which Find depends on.
const std::vector<DesignRow>& MainWindowDesign() {
  // PagePanel1 ends at 339 + 325 = 664, the height DesignWindow sets, and is 400 wide like the
  // window, so the pane fills the window's bottom.
  static const std::vector<DesignRow> rows = {
      {"TreeView1", {20, 47, 360, 280}, kAll, -1},                    // 0
      {"DetailButton", {313, 13, 67, 20}, kRight, -1},                // 1
      {"AppPopupMenu", {181, 13, 114, 20}, kLeftRight, -1},           // 2
      {"StaticText6", {60, 13, 118, 20}, kLeft, -1},                  // 3
      {"PagePanel1", {0, 339, 400, 325}, kLeftRightBottom, -1},       // 4
      {"GroupBox2", {20, 451, 360, 193}, kLeftRightBottom, 4},        // 5
      {"FolderLabelEditField", {149, 476, 214, 22}, kLeftRight, 5},   // 6
      {"StaticText9", {37, 476, 100, 20}, kNone, 5},                  // 7
      {"SaveButton(1)", {282, 609, 80, 20}, kRightBottom, 5},         // 8
      {"GroupBox1", {20, 339, 360, 305}, kLeftRightBottom, 4},        // 9
      {"SaveButton(0)", {282, 609, 80, 20}, kRightBottom, 9},         // 10
      {"TabPanel1", {38, 348, 324, 253}, kLeftRightBottom, 9},        // 11
      {"StaticText11", {54, 395, 84, 20}, kNone, 11},                 // 12
      {"ConnAddressEditField", {154, 497, 188, 22}, kLeftRight, 11},  // 13
      {"ConnPassEditField", {154, 565, 157, 22}, kLeftRight, 11},     // 14
      {"BevelButton2", {321, 565, 21, 22}, kRight, 11},               // 15
      {"ConnPortEditField", {154, 429, 35, 22}, kLeftRight, 11},      // 16
      {"OpenButton", {190, 609, 80, 20}, kRightBottom, 9},            // 17
      {"AddRemoveButtons1", {20, 13, 23, 21}, kNone, -1},             // 18
  };
  return rows;
}

// dw and dh are the window's growth; expected checks only the listed controls, looked up by name.
struct ResizeCase {
  const char* name;
  int dw, dh;
  std::vector<std::pair<const char*, Rect>> expected;
};

// Copies the design into LayoutEntry form in table order and solves for a window grown by dw by
// dh, so result[i] belongs to row i.
std::vector<Rect> Solve(int dw, int dh) {
  std::vector<LayoutEntry> entries;
  for (const auto& row : MainWindowDesign())
    entries.push_back({row.rect, row.locks, row.container});
  return fw::ResizeLayout(entries, dw, dh);
}

// Linear lookup by name. An unknown name records a non-fatal failure and returns a
// value-initialised Rect, so the calling loop goes on.
Rect Find(const std::vector<Rect>& rects, const char* name) {
  const auto& rows = MainWindowDesign();
  for (size_t i = 0; i < rows.size(); ++i)
    if (std::string(rows[i].name) == name) return rects[i];
  ADD_FAILURE() << "no row " << name;
  return {};
}

const std::vector<ResizeCase>& ResizeCases() {
  // 100 wider: OpenButton is right-locked in GroupBox1, which is left-right-locked in PagePanel1
  // and so widens by 100 as well, taking OpenButton's left from 190 to 290. 50 taller: PagePanel1
  // has no top lock, so it moves down 50 and keeps height 325. Its contents move with it, so
  // StaticText11 goes from 395 to 445 though it has no locks.
  static const std::vector<ResizeCase> cases = {
      {"100 wider",
       100,
       0,
       {{"TreeView1", {20, 47, 460, 280}},
        {"AppPopupMenu", {181, 13, 214, 20}},
        {"DetailButton", {413, 13, 67, 20}},
        {"ConnAddressEditField", {154, 497, 288, 22}},
        {"ConnPassEditField", {154, 565, 257, 22}},
        {"ConnPortEditField", {154, 429, 135, 22}},
        {"BevelButton2", {421, 565, 21, 22}},
        {"OpenButton", {290, 609, 80, 20}},
        {"SaveButton(0)", {382, 609, 80, 20}},
        {"SaveButton(1)", {382, 609, 80, 20}},
        {"FolderLabelEditField", {149, 476, 314, 22}},
        {"StaticText11", {54, 395, 84, 20}},
        {"StaticText9", {37, 476, 100, 20}},
        {"StaticText6", {60, 13, 118, 20}},
        {"AddRemoveButtons1", {20, 13, 23, 21}},
        {"PagePanel1", {0, 339, 500, 325}},
        {"TabPanel1", {38, 348, 424, 253}}}},
      {"50 taller: the tree takes the height, the pane follows the bottom",
       0,
       50,
       {{"TreeView1", {20, 47, 360, 330}},
        {"PagePanel1", {0, 389, 400, 325}},
        {"GroupBox1", {20, 389, 360, 305}},
        {"GroupBox2", {20, 501, 360, 193}},
        {"TabPanel1", {38, 398, 324, 253}},
        {"StaticText11", {54, 445, 84, 20}},
        {"ConnAddressEditField", {154, 547, 188, 22}},
        {"SaveButton(0)", {282, 659, 80, 20}},
        {"SaveButton(1)", {282, 659, 80, 20}},
        {"StaticText9", {37, 526, 100, 20}},
        {"DetailButton", {313, 13, 67, 20}},
        {"StaticText6", {60, 13, 118, 20}}}},
      {"unchanged size moves nothing",
       0,
       0,
       {{"TreeView1", {20, 47, 360, 280}}, {"BevelButton2", {321, 565, 21, 22}}}},
  };
  return cases;
}

// Each case solves afresh from the design, so the cases do not build on each other.
TEST(ResizeLayoutTest, MainWindowWorkedExample) {
  for (const ResizeCase& c : ResizeCases()) {
    const auto rects = Solve(c.dw, c.dh);
    for (const auto& [name, rect] : c.expected) {
      EXPECT_EQ(Find(rects, name), rect) << c.name << ": " << name;
    }
  }
}

TEST(ResizeLayoutTest, ContainerOrderDoesNotMatter) {
  // Contents listed before their container still follow it.
  std::vector<LayoutEntry> entries = {
      {{10, 110, 50, 20}, kNone, 1},
      {{0, 100, 200, 100}, kLeftRightBottom, -1},
  };
  // The container grows 30 and, locked to the bottom but not the top, moves 40 down, giving
  // 0,140,230,100. The unlocked entry listed before it only moves with it: 110 + 40 = 150.
  const auto rects = fw::ResizeLayout(entries, 30, 40);
  EXPECT_EQ(rects[1], (Rect{0, 140, 230, 100}));
  EXPECT_EQ(rects[0], (Rect{10, 150, 50, 20}));
}

TEST(ResizeLayoutTest, ContainerCycleCountsAsWindow) {
  std::vector<LayoutEntry> entries = {{{0, 0, 10, 10}, kAll, 1}, {{0, 0, 10, 10}, kAll, 0}};
  // Both entries are fully locked. Whichever follows the window grows by 5 to width 15, and the
  // other follows a container that grew by 5, so it also reaches 15.
  const auto rects = fw::ResizeLayout(entries, 5, 5);
  // The loop is cut where it closes: that entry follows the window, the other it.
  EXPECT_EQ(rects[0].width, 15);
  EXPECT_EQ(rects[1].width, 15);
}

// The same design built as a real window: resizing applies the same rule, and
// geometry the program set in between is kept.
class DesignWindow : public fw::Window {
 protected:
  // Gives the window the design's 400 by 664 size, so a later SetWidth or SetHeight is a change
  // measured against the design's rectangles.
  void Layout() override {
    SetResizable(true);
    SetMinWidth(400);
    SetMinHeight(64);
    SetWidth(400);
    SetHeight(664);
  }
  // Builds one control per design row in table order. Each is tied to its container through made,
  // which holds one raw pointer per row at that row's index.
  void CreateControls() override {
    const auto& rows = MainWindowDesign();
    std::vector<fw::Control*> made;
    for (const auto& row : rows) {
      std::shared_ptr<fw::Control> control;
      const std::string name = row.name;
      // Only container rows get their real types; every other row becomes a StaticText, as these
      // tests read only bounds and positions.
      if (name == "PagePanel1") {
        auto panel = std::make_shared<fw::PagePanel>();
        panel->SetPageCount(3);
        control = panel;
      } else if (name.rfind("GroupBox", 0) == 0) {
        control = std::make_shared<fw::GroupBox>();
      } else if (name == "TabPanel1") {
        auto tabs = std::make_shared<fw::TabPanel>();
        tabs->Append("General");
        control = tabs;
      } else {
        control = std::make_shared<fw::StaticText>();
      }
      AddControl(control, name);
      control->SetBounds(row.rect.left, row.rect.top, row.rect.width, row.rect.height);
      control->SetLocks(row.locks);
      // The container's row came earlier and its pointer was already pushed, so this index is in
      // range.
      if (row.container >= 0) control->SetContainer(made[row.container]);
      made.push_back(control.get());
    }
  }
};

TEST(WindowResizeTest, ControlsFollowTheWindowSize) {
  auto window = fw::Window::Create<DesignWindow>();
  // Going from the design's 400 to 500 is the same +100 as the first ResizeCase, so its expected
  // rectangles apply unchanged.
  window->SetWidth(500);
  for (const auto& [name, rect] : ResizeCases()[0].expected) {
    EXPECT_EQ(window->Find(name)->Bounds(), rect) << name;
  }
  window->Close();
}

TEST(WindowResizeTest, GeometrySetByTheProgramSurvivesAResize) {
  auto window = fw::Window::Create<DesignWindow>();
  auto tree = window->Find("TreeView1");
  // Window 664 → 700 adds 36 to the fully locked tree, so the program's height gives 100 + 36 =
  // 136. Widths 400 → 450 → 420 are a net +20, giving 360 + 20 = 380 with the height still 136.
  // Each resize is applied to the current bounds rather than recomputed from the design.
  tree->SetHeight(100);  // as the detail pane's layout does
  window->SetHeight(700);
  EXPECT_EQ(tree->Bounds(), (Rect{20, 47, 360, 136}));
  window->SetWidth(450);
  window->SetWidth(420);
  EXPECT_EQ(tree->Bounds(), (Rect{20, 47, 380, 136}));
  window->Close();
}

TEST(WindowResizeTest, MovingAContainerCarriesItsContents) {
  auto window = fw::Window::Create<DesignWindow>();
  auto panel = window->Find("PagePanel1");
  // Moving PagePanel1 down 10 carries StaticText11, three containers deep inside it, from 395 to
  // 405. TreeView1 is held by the window and stays at 47.
  panel->SetTop(panel->Top() + 10);
  EXPECT_EQ(window->Find("StaticText11")->Top(), 405);
  EXPECT_EQ(window->Find("TreeView1")->Top(), 47);
  window->Close();
}

}  // namespace
