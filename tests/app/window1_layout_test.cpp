// The main window's controls: their rectangles, locks, containers, captions and rows at
// creation, and how they follow a resize of the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/AddRemoveButtons.h"
#include "controls/EnhancedPopupMenu.h"
#include "main_window_fixture.h"
#include "platform/framework/layout.h"
#include "tests/support/ink.h"

namespace {

// One row of kDesign, naming a control and where it should be at creation; rows for array elements
// share a name and differ by index.
struct Placed {
  const char* name;
  int index;  // -1 for a control that is no array element
  fw::Rect rect;
  const char* locks;      // "L", "T", "R", "B" for the locked edges
  const char* container;  // "" for the window
  // The page of the container that holds the control; the rows give -1 for controls on the window
  // or on a group box, and a page number for those on PagePanel1 or TabPanel1.
  int page;
};

// Each flag is set when its letter appears anywhere in the text, so the order of letters does not
// matter and "" unlocks all four edges; "RB", for example, gives {false, false, true, true}.
fw::LockEdges Locks(const std::string& text) {
  return {text.find('L') != std::string::npos, text.find('T') != std::string::npos,
          text.find('R') != std::string::npos, text.find('B') != std::string::npos};
}

// Every control at the window's design size, 400 by 664. TreeView1 is not here: the
// opened window has laid it out for the detail pane of the empty page.
const std::vector<Placed> kDesign = {
    {"AddRemoveButtons1", -1, {20, 13, 23, 21}, "", "", -1},
    {"StaticText6", -1, {60, 13, 118, 20}, "L", "", -1},
    {"AppPopupMenu", -1, {181, 13, 114, 20}, "LR", "", -1},
    {"DetailButton", -1, {313, 13, 67, 20}, "R", "", -1},
    {"PagePanel1", -1, {0, 339, 400, 325}, "LRB", "", -1},
    {"GroupBox1", -1, {20, 339, 360, 305}, "LRB", "PagePanel1", 0},
    {"SaveButton", 0, {282, 609, 80, 20}, "RB", "GroupBox1", -1},
    {"TabPanel1", -1, {38, 348, 324, 253}, "LRB", "GroupBox1", -1},
    {"OpenButton", -1, {190, 609, 80, 20}, "RB", "GroupBox1", -1},
    {"StaticText11", -1, {54, 395, 84, 20}, "", "TabPanel1", 0},
    {"Separator1", -1, {54, 488, 288, 2}, "LR", "TabPanel1", 0},
    {"StaticText1", -1, {54, 497, 84, 20}, "", "TabPanel1", 0},
    {"StaticText2", -1, {54, 531, 84, 20}, "", "TabPanel1", 0},
    {"ConnAddressEditField", -1, {154, 497, 188, 22}, "LR", "TabPanel1", 0},
    {"StaticText3", -1, {54, 566, 84, 20}, "", "TabPanel1", 0},
    {"ConnUserEditField", -1, {154, 531, 188, 22}, "LR", "TabPanel1", 0},
    {"ConnPassEditField", -1, {154, 565, 157, 22}, "LR", "TabPanel1", 0},
    {"BevelButton2", -1, {321, 565, 21, 22}, "R", "TabPanel1", 0},
    {"ConnLabelEditField", -1, {154, 395, 188, 22}, "LR", "TabPanel1", 0},
    {"ConnNotesEditField", -1, {154, 429, 188, 53}, "LR", "TabPanel1", 0},
    {"StaticText5", -1, {54, 429, 78, 20}, "", "TabPanel1", 0},
    {"Separator2", -1, {54, 524, 288, 2}, "LR", "TabPanel1", 1},
    {"ConnDirEditField", -1, {154, 553, 188, 22}, "LR", "TabPanel1", 1},
    {"StaticText12", -1, {54, 553, 84, 20}, "", "TabPanel1", 1},
    {"ConnPortEditField", -1, {154, 429, 47, 22}, "LR", "TabPanel1", 1},
    {"StaticText13", -1, {54, 429, 84, 20}, "", "TabPanel1", 1},
    {"StaticText14", -1, {201, 429, 62, 20}, "R", "TabPanel1", 1},
    {"ConnVersionPopupMenu", -1, {268, 429, 74, 20}, "R", "TabPanel1", 1},
    {"StaticText15", -1, {54, 463, 84, 20}, "", "TabPanel1", 1},
    {"ConnEncPopupMenu", -1, {154, 463, 188, 20}, "LR", "TabPanel1", 1},
    {"ConnEscCharEditField", -1, {154, 497, 188, 22}, "LR", "TabPanel1", 1},
    {"StaticText16", -1, {54, 495, 84, 20}, "", "TabPanel1", 1},
    {"ConnTypePopupMenu", -1, {154, 395, 188, 20}, "LR", "TabPanel1", 1},
    {"StaticText17", -1, {54, 395, 84, 20}, "", "TabPanel1", 1},
    {"ConnCmdEditField", 0, {154, 395, 188, 22}, "LR", "TabPanel1", 2},
    {"StaticText4", -1, {54, 395, 100, 20}, "", "TabPanel1", 2},
    {"ConnCmdEditField", 1, {154, 429, 188, 22}, "LR", "TabPanel1", 2},
    {"ConnCmdEditField", 2, {154, 463, 188, 22}, "LR", "TabPanel1", 2},
    {"ConnCmdEditField", 3, {154, 497, 188, 22}, "LR", "TabPanel1", 2},
    {"ConnCmdEditField", 4, {154, 531, 188, 22}, "LR", "TabPanel1", 2},
    {"ConnCmdEditField", 5, {154, 565, 188, 22}, "LR", "TabPanel1", 2},
    {"GroupBox2", -1, {20, 451, 360, 193}, "LRB", "PagePanel1", 1},
    {"FolderLabelEditField", -1, {149, 476, 214, 22}, "LR", "GroupBox2", -1},
    {"FolderNotesEditField", -1, {149, 511, 214, 89}, "LR", "GroupBox2", -1},
    {"StaticText9", -1, {37, 476, 100, 20}, "", "GroupBox2", -1},
    {"StaticText10", -1, {37, 511, 100, 20}, "", "GroupBox2", -1},
    {"SaveButton", 1, {282, 609, 80, 20}, "RB", "GroupBox2", -1},
};

// Labels a row for SCOPED_TRACE as "SaveButton(1)" or "GroupBox1", so a failure tells apart the
// elements of a control array that share one name.
std::string Describe(const Placed& p) {
  return std::string(p.name) + (p.index >= 0 ? "(" + std::to_string(p.index) + ")" : "");
}

class Window1LayoutTest : public MainWindowTest {
 protected:
  // Array elements must be fetched by name and index, since a name such as SaveButton alone stands
  // for two controls; other controls are fetched by name only.
  fw::Control& Control(const Placed& p) const {
    return p.index >= 0 ? window_->Get<fw::Control>(p.name, p.index)
                        : window_->Get<fw::Control>(p.name);
  }
};

TEST_F(Window1LayoutTest, EveryControlAtItsDesignPlaceWithItsLocksAndContainer) {
  // The 47 rows of kDesign plus TreeView1 make 48, so this count fails when the window gains a
  // control the table lacks.
  EXPECT_EQ(window_->ControlCount(), 48);
  for (const auto& p : kDesign) {
    SCOPED_TRACE(Describe(p));
    auto& control = Control(p);
    EXPECT_EQ(control.Bounds(), p.rect);
    EXPECT_EQ(control.Locks(), Locks(p.locks));
    EXPECT_EQ(control.Index(), p.index);
    const fw::Control* container = control.Container();
    // A control placed straight on the window has no container and is compared as the empty name,
    // which matches the "" rows.
    EXPECT_EQ(container ? container->Name() : std::string(), p.container);
    EXPECT_EQ(control.Page(), p.page);
  }
  // The tree is checked apart from the table because its rectangle depends on the page of the
  // detail pane.
  auto& tree = Tree();
  EXPECT_EQ(tree.Locks(), Locks("LTRB"));
  // Laid out for the empty page: the window's height less the tree's top less 20.
  EXPECT_EQ(tree.Bounds(), (fw::Rect{20, 47, 360, 597}));
}

TEST_F(Window1LayoutTest, WindowSettings) {
  EXPECT_EQ(window_->Title(), "Portulan");
  EXPECT_EQ(window_->Width(), 400);
  EXPECT_EQ(window_->Height(), 664);
  // The minimum width equals the design width, which the narrowing test relies on.
  EXPECT_EQ(window_->MinWidth(), 400);
  EXPECT_EQ(window_->MaxWidth(), 32000);
  EXPECT_EQ(window_->MaxHeight(), 32000);
  EXPECT_FALSE(window_->CloseBox());
  EXPECT_FALSE(window_->ZoomBox());
  EXPECT_TRUE(window_->MinimizeBox());
  EXPECT_TRUE(window_->Resizable());
  EXPECT_TRUE(window_->Visible());
  // The window's bar is the shared instance, the same bar whose items the menu tests look up.
  EXPECT_EQ(window_->MenuBar(), MenuBar1::Shared());
}

TEST_F(Window1LayoutTest, CannotBeMadeNarrowerThanItsDesignWidth) {
  // 300 lies below MinWidth 400, so the width stays 400 and no lock has anything to move: every
  // rectangle must still equal its design row.
  window_->SetWidth(300);
  EXPECT_EQ(window_->Width(), 400);
  for (const auto& p : kDesign) {
    SCOPED_TRACE(Describe(p));
    EXPECT_EQ(Control(p).Bounds(), p.rect);
  }
}

// A window 100 pixels wider and taller: the extra width goes to the controls locked
// left and right, those locked right move, and the extra height goes to the tree while
// the detail pane follows the bottom edge unchanged.
TEST_F(Window1LayoutTest, FollowsAResizeByItsLocks) {
  // Both sizes grow by 100 from 400 by 664, and each expected rectangle below follows from its
  // design row by that amount.
  window_->SetWidth(500);
  window_->SetHeight(764);

  // A subset of the controls; StaticText6 and AddRemoveButtons1 stay put, showing that controls
  // locked left, or not at all, at the top do not move.
  struct Moved {
    const char* name;
    int index;
    fw::Rect rect;
  };
  // Traced: AppPopupMenu, locked LR, widens 114 to 214; DetailButton, locked R, moves 313 to 413;
  // PagePanel1, locked LRB, moves down 339 to 439 and widens 400 to 500; the tree grows to 764 -
  // 47 - 20 = 697. StaticText1 has no locks yet moves 497 to 597, carried down with its
  // containers.
  const std::vector<Moved> expected = {
      {"TreeView1", -1, {20, 47, 460, 697}},
      {"AppPopupMenu", -1, {181, 13, 214, 20}},
      {"DetailButton", -1, {413, 13, 67, 20}},
      {"StaticText6", -1, {60, 13, 118, 20}},
      {"AddRemoveButtons1", -1, {20, 13, 23, 21}},
      {"PagePanel1", -1, {0, 439, 500, 325}},
      {"GroupBox1", -1, {20, 439, 460, 305}},
      {"TabPanel1", -1, {38, 448, 424, 253}},
      {"ConnLabelEditField", -1, {154, 495, 288, 22}},
      {"ConnNotesEditField", -1, {154, 529, 288, 53}},
      {"ConnAddressEditField", -1, {154, 597, 288, 22}},
      {"ConnUserEditField", -1, {154, 631, 288, 22}},
      {"ConnPassEditField", -1, {154, 665, 257, 22}},
      {"BevelButton2", -1, {421, 665, 21, 22}},
      {"ConnPortEditField", -1, {154, 529, 147, 22}},
      {"ConnVersionPopupMenu", -1, {368, 529, 74, 20}},
      {"ConnTypePopupMenu", -1, {154, 495, 288, 20}},
      {"ConnEncPopupMenu", -1, {154, 563, 288, 20}},
      {"Separator1", -1, {54, 588, 388, 2}},
      {"StaticText1", -1, {54, 597, 84, 20}},
      {"ConnCmdEditField", 5, {154, 665, 288, 22}},
      {"OpenButton", -1, {290, 709, 80, 20}},
      {"SaveButton", 0, {382, 709, 80, 20}},
      {"SaveButton", 1, {382, 709, 80, 20}},
      {"GroupBox2", -1, {20, 551, 460, 193}},
      {"FolderNotesEditField", -1, {149, 611, 314, 89}},
      {"StaticText9", -1, {37, 576, 100, 20}},
  };
  for (const auto& m : expected) {
    SCOPED_TRACE(std::string(m.name) + " " + std::to_string(m.index));
    auto& control = m.index >= 0 ? window_->Get<fw::Control>(m.name, m.index)
                                 : window_->Get<fw::Control>(m.name);
    EXPECT_EQ(control.Bounds(), m.rect);
  }
}

TEST_F(Window1LayoutTest, CaptionsAreTheLocalizableTexts) {
  struct Caption {
    const char* name;
    std::string text;
  };
  // These 15 captions are all the static texts of the window, the same count
  // StaticTextsAreLeftAligned expects.
  const std::vector<Caption> statics = {
      {"StaticText6", "New session with: "},
      {"StaticText9", "Label: "},
      {"StaticText10", "Notes: "},
      {"StaticText11", "Label: "},
      {"StaticText1", "Address: "},
      {"StaticText2", "User: "},
      {"StaticText3", "Password: "},
      {"StaticText4", "Commands: "},
      {"StaticText5", "Notes: "},
      {"StaticText12", "Directory: "},
      {"StaticText13", "Port: "},
      {"StaticText14", "Version: "},
      {"StaticText15", "Encryption: "},
      {"StaticText16", "Escape Char: "},
      {"StaticText17", "Type: "},
  };
  for (const auto& c : statics) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(window_->Get<fw::StaticText>(c.name).Text(), c.text);
  }
  EXPECT_EQ(window_->Get<fw::BevelButton>("DetailButton").Caption(), "Detail");
  EXPECT_EQ(window_->Get<fw::BevelButton>("BevelButton2").Caption(), "<");
  EXPECT_EQ(window_->Get<fw::PushButton>("OpenButton").Caption(), "Open");
  EXPECT_EQ(window_->Get<fw::PushButton>("SaveButton", 0).Caption(), "Save");
  EXPECT_EQ(window_->Get<fw::PushButton>("SaveButton", 1).Caption(), "Save");
  auto& tabs = window_->Get<fw::TabPanel>("TabPanel1");
  // ASSERT stops the test here, so Caption(2) below is never asked of a panel with fewer pages.
  ASSERT_EQ(tabs.PageCount(), 3);
  EXPECT_EQ(tabs.Caption(0), "General");
  EXPECT_EQ(tabs.Caption(1), "Advanced");
  EXPECT_EQ(tabs.Caption(2), "Commands");
  // Value 0 means the first tab is the one shown at creation.
  EXPECT_EQ(tabs.Value(), 0);
  // The page panel given by Pages() must have as many pages as the tab panel has tabs.
  EXPECT_EQ(Pages().PageCount(), 3);
}

TEST_F(Window1LayoutTest, PopupRowsAndFirstRowSelected) {
  struct Rows {
    const char* name;
    std::vector<std::string> rows;
  };
  const std::vector<Rows> expected = {
      {"ConnTypePopupMenu", {"SSH", "SFTP", "FTP", "Telnet"}},
      {"ConnVersionPopupMenu", {"Auto", "1", "2"}},
      {"ConnEncPopupMenu",
       {"Auto", "3des", "blowfish", "des", "aes128-cbc", "3des-cbc", "blowfish-cbc", "cast128-cbc",
        "arcfour128", "arcfour256", "arcfour", "aes192-cbc", "aes256-cbc", "aes128-ctr",
        "aes192-ctr", "aes256-ctr"}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    auto& popup = window_->Get<EnhancedPopupMenu>(e.name);
    std::vector<std::string> rows;
    // The rows are gathered into a vector so that a mismatch prints the whole list against the
    // expected one.
    for (int i = 0; i < popup.ListCount(); ++i) rows.push_back(popup.List(i));
    EXPECT_EQ(rows, e.rows);
    // ListIndex 0 is the first row, so each pop-up opens with its first row chosen.
    EXPECT_EQ(popup.ListIndex(), 0);
  }
}

TEST_F(Window1LayoutTest, FieldFlags) {
  EXPECT_TRUE(Field("ConnPassEditField").Password());
  // A limit of 1 lets the escape character field take a single character.
  EXPECT_EQ(Field("ConnEscCharEditField").LimitText(), 1);
  EXPECT_TRUE(Field("ConnNotesEditField").MultiLine());
  EXPECT_TRUE(Field("FolderNotesEditField").MultiLine());
  EXPECT_FALSE(Field("ConnLabelEditField").MultiLine());
  EXPECT_FALSE(Field("ConnCmdEditField").Password());
  EXPECT_EQ(window_->Get<fw::BevelButton>("BevelButton2").Type(), fw::BevelButton::kToggle);
  EXPECT_EQ(window_->Get<fw::BevelButton>("DetailButton").Type(), fw::BevelButton::kPush);
  auto& tree = Tree();
  // EnableDragReorder is read as a field, not called.
  EXPECT_TRUE(tree.EnableDragReorder);
  EXPECT_TRUE(tree.HasHeader());
  EXPECT_EQ(tree.NodeHeight(), 18);
  EXPECT_EQ(tree.TextSize(), 13);
}

// Every caption of the window stands at the left of its box, the Version caption too.
TEST_F(Window1LayoutTest, StaticTextsAreLeftAligned) {
  int texts = 0;
  for (int i = 0; i < window_->ControlCount(); ++i) {
    // The cast gives null for every control that is no StaticText, and those are skipped without
    // being counted.
    auto text = std::dynamic_pointer_cast<fw::StaticText>(window_->ControlAt(i));
    if (!text) continue;
    ++texts;
    SCOPED_TRACE(text->Name());
    EXPECT_EQ(text->TextAlign(), fw::StaticText::kLeft);
    EXPECT_FALSE(text->MultiLine());
  }
  // Checking the count makes sure the loop found all 15 captions and did not pass vacuously.
  EXPECT_EQ(texts, 15);
}

TEST_F(Window1LayoutTest, SharedAccessorGivesTheOneWindowUntilItCloses) {
  // While the window is open, Shared() gives that same window.
  EXPECT_EQ(Window1::Shared(), window_);
  window_->Close();
  auto again = Window1::Shared();
  EXPECT_NE(again, window_);
  // window_ then holds the new open window in place of the closed one.
  window_ = again;
}

}  // namespace

// Measured on what shows, as a person sees it.
class Window1LookTest : public MainWindowTest {
 protected:
  // The ink of `text` shown in `control`, in window coordinates.
  testsupport::InkBox InkIn(fw::Control& control) const {
    // Ink measures the snapshot in the control's own coordinates; adding the shown rectangle's
    // left and top moves the box into window coordinates.
    auto box = testsupport::Ink(*control.Snapshot());
    // An empty box is returned as it is, without the offset.
    if (box.Empty()) return box;
    const fw::Rect shown = control.ShownBounds();
    return {box.left + shown.left, box.top + shown.top, box.right + shown.left,
            box.bottom + shown.top};
  }
};

// Each caption's text stands on the line of the text of the control beside it. The
// fields hold their caption's word, so that both inks reach equally high.
TEST_F(Window1LookTest, CaptionsStandOnTheLineOfTheirControls) {
  // A password field would show bullets, whose ink does not reach as high as the caption's
  // letters.
  Field("ConnPassEditField").SetPassword(false);  // letters, not bullets
  struct Pair {
    const char* caption;
    const char* control;
    int index;
    const char* text;  // put into an edit field; a pop-up shows its first row
  };
  const Pair pairs[] = {
      {"StaticText6", "AppPopupMenu", -1, nullptr},  // "New session with:", "Terminal"
      {"StaticText11", "ConnLabelEditField", -1, "Label"},
      {"StaticText1", "ConnAddressEditField", -1, "Address"},
      {"StaticText2", "ConnUserEditField", -1, "User"},
      {"StaticText3", "ConnPassEditField", -1, "Password"},
      {"StaticText17", "ConnTypePopupMenu", -1, nullptr},  // "Type:", "SSH"
      {"StaticText13", "ConnPortEditField", -1, "Port"},
      {"StaticText14", "ConnVersionPopupMenu", -1, nullptr},  // "Version:", "Auto"
      {"StaticText15", "ConnEncPopupMenu", -1, nullptr},      // "Encryption:", "Auto"
      {"StaticText12", "ConnDirEditField", -1, "Directory"},
      {"StaticText4", "ConnCmdEditField", 0, "Commands"},
      {"StaticText9", "FolderLabelEditField", -1, "Label"},
  };
  // Choosing the first row gives the pop-up a known text to measure.
  window_->Get<fw::PopupMenu>("AppPopupMenu").SetListIndex(0, false);
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.caption);
    auto& control = p.index >= 0 ? window_->Get<fw::Control>(p.control, p.index)
                                 : window_->Get<fw::Control>(p.control);
    // Only edit fields take text; for a pop-up the pair's text is null and the field is skipped by
    // this line.
    if (p.text) dynamic_cast<fw::EditField&>(control).SetText(p.text);
    const auto caption = InkIn(window_->Get<fw::Control>(p.caption));
    // Left of a pop-up's arrow.
    const fw::Rect shown = control.ShownBounds();
    // The last 20 pixels of the control are left out of the measurement; the box is in control
    // coordinates, so shown.top is added before comparing with the caption.
    const auto beside = testsupport::Ink(*control.Snapshot(), 0, 0, shown.width - 20);
    ASSERT_FALSE(caption.Empty());
    ASSERT_FALSE(beside.Empty());
    // The tops of the two inks may differ by at most one pixel.
    EXPECT_NEAR(caption.top, shown.top + beside.top, 1);
  }
}

// A five-digit port shows whole, and the field ends before the Version caption's text
// begins: it covers none of it.
TEST_F(Window1LookTest, PortFieldShowsAFiveDigitPort) {
  auto& port = Field("ConnPortEditField");
  // The directory field is 188 pixels wide against the port field's 47, so it shows the same five
  // digits unclipped as a reference.
  auto& wide = Field("ConnDirEditField");
  port.SetText("65535");
  wide.SetText("65535");
  const auto shown = InkIn(port);
  const auto whole = InkIn(wide);
  ASSERT_FALSE(shown.Empty());
  // Equal ink widths mean the narrow field cut off none of the digits.
  EXPECT_EQ(shown.Width(), whole.Width());
  // At the design size the port field ends at 154 + 47 = 201, which is where the Version caption's
  // box begins; its ink must start there or further right.
  EXPECT_LE(port.Left() + port.Width(), InkIn(window_->Get<fw::Control>("StaticText14")).left);
}

// Both notes fields show their vertical scroll bar also while their text fits: the
// right edge, where the bar stands, differs from the empty text beside it.
TEST_F(Window1LookTest, NotesFieldsAlwaysShowTheirVerticalScrollBar) {
  for (const char* name : {"ConnNotesEditField", "FolderNotesEditField"}) {
    SCOPED_TRACE(name);
    auto& notes = Field(name);
    // Shown on its page, empty.
    Pages().SetValue(std::string(name) == "ConnNotesEditField" ? 0 : 1);
    notes.SetText("");
    ASSERT_TRUE(notes.IsShown());
    auto picture = notes.Snapshot();
    const int middle = notes.Height() / 2;
    // A pixel a third of the way across the middle row stands for the colour of the empty text
    // area.
    const std::uint32_t text_area = picture->Pixel(notes.Width() / 3, middle);
    int differing = 0;
    // Nine pixels, from width - 12 up to width - 4, are sampled where the bar stands; for the
    // 214-wide folder field that is x 202 through 210.
    for (int x = notes.Width() - 12; x < notes.Width() - 3; ++x)
      if (picture->Pixel(x, middle) != text_area) ++differing;
    // A single differing pixel is enough to show that something other than the empty text area is
    // drawn at the right edge.
    EXPECT_GT(differing, 0);
  }
}
