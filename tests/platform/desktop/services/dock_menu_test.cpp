/*
 * Checks the conversion between text and 32-bit four-character codes, the item and handle rules of
 * MenuMBS, and DockSimulator driving a CarbonApplicationEventsMBS listener. The listener builds a
 * menu when asked and gets chosen commands. OSTypeFromStringMBS packs text into a code, and
 * StringFromOSTypeMBS and CreateTypeStringWithOSType must turn it back alike. A menu's handle
 * resolves through FromHandle only while that menu lives and until NewMenu remakes it.
 * DockSimulator keeps one listener: the last to call Listen wins, and a destroyed one is
 * forgotten.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/services/carbon_application_events_mbs.h"
#include "platform/desktop/services/menu_mbs.h"
#include "platform/desktop/services/os_type.h"
#include "platform/framework/core/exceptions.h"

namespace desktop {
namespace {

struct CodeCase {
  const char* text;
  std::uint32_t code;
  const char* back;  // what the code converts back to
};

// Short text is padded with blanks ("pdf" to "pdf "), long text keeps its first four characters
// ("abcdef" to "abcd"). A character beyond one byte, or a byte that is not UTF-8, becomes "?".
// Latin-1 characters come back as UTF-8.
TEST(OSType, TextToCodeAndBack) {
  const CodeCase cases[] = {
      {"X001", 0x58303031u, "X001"},
      {"X999", 0x58393939u, "X999"},
      {"ofld", 0x6F666C64u, "ofld"},
      {"pdf", 0x70646620u, "pdf "},  // short: padded with blanks
      {"", 0x20202020u, "    "},
      {"abcdef", 0x61626364u, "abcd"},                            // long: the first four
      {"\xC3\xA9t\xC3\xA9s", 0xE974E973u, "\xC3\xA9t\xC3\xA9s"},  // Latin-1 range
      {"\xE2\x82\xAC"
       "abc",
       0x3F616263u, "?abc"},  // beyond one byte
      {"\xFF"
       "abc",
       0x3F616263u, "?abc"},  // not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Kept signed, as the kit passes codes; the comparison casts it to unsigned.
    const std::int32_t code = OSTypeFromStringMBS(c.text);
    EXPECT_EQ(static_cast<std::uint32_t>(code), c.code);
    EXPECT_EQ(StringFromOSTypeMBS(code), c.back);
    EXPECT_EQ(CarbonApplicationEventsMBS::CreateTypeStringWithOSType(code), c.back);
  }
}

// Going from code to text and back keeps all 32 bits, including codes whose text is not printable
// and codes with the top bit set, which are negative as int32.
TEST(OSType, EveryCodeSurvivesTheRoundTrip) {
  const std::uint32_t codes[] = {0u, 1u, 0x7F80FF00u, 0x80000000u, 0xFFFFFFFFu, 0x58303031u};
  for (std::uint32_t u : codes) {
    SCOPED_TRACE(u);
    const auto code = static_cast<std::int32_t>(u);
    const std::string text = StringFromOSTypeMBS(code);
    EXPECT_EQ(OSTypeFromStringMBS(text), code);
  }
  // Zero gives four NUL bytes, unlike empty text, which codes to four blanks.
  EXPECT_EQ(StringFromOSTypeMBS(0), std::string(4, '\0'));
}

TEST(MenuMBS, ItemsAreNumberedFromOne) {
  MenuMBS menu;
  // A menu has handle 0 until NewMenu.
  EXPECT_EQ(menu.Handle(), 0);
  EXPECT_TRUE(menu.NewMenu(0, "a"));
  EXPECT_EQ(menu.MenuID(), 0);
  EXPECT_EQ(menu.Title(), "a");
  EXPECT_NE(menu.Handle(), 0);
  EXPECT_EQ(menu.Count(), 0);

  menu.AppendItem("first");
  menu.AppendItem("&Tom; ^1 !(x) <B /Q");  // no character is special
  ASSERT_EQ(menu.Count(), 2);
  EXPECT_EQ(menu.ItemText(1), "first");
  EXPECT_EQ(menu.ItemText(2), "&Tom; ^1 !(x) <B /Q");
  // An appended item carries command 0 until one is set.
  EXPECT_EQ(menu.CommandID(2), 0);
  // Count() as the position addresses the item just appended.
  menu.SetCommandID(menu.Count(), OSTypeFromStringMBS("X002"));
  EXPECT_EQ(menu.CommandID(2), OSTypeFromStringMBS("X002"));
  EXPECT_EQ(menu.CommandID(1), 0);

  auto sub = std::make_shared<MenuMBS>();
  sub->NewMenu(0, "a");
  EXPECT_EQ(menu.SubMenu(1), nullptr);
  menu.SetSubMenu(1, sub);
  EXPECT_EQ(menu.SubMenu(1), sub);
  EXPECT_EQ(menu.SubMenu(2), nullptr);
}

TEST(MenuMBS, PositionsOutsideTheItemsRaise) {
  MenuMBS menu;
  menu.NewMenu(0, "a");
  menu.AppendItem("only");
  // Position 0, a negative position and one past the count all raise, for the getters and the
  // setters alike.
  for (std::int32_t position : {0, -1, 2}) {
    SCOPED_TRACE(position);
    EXPECT_THROW(menu.ItemText(position), fw::OutOfBoundsException);
    EXPECT_THROW(menu.CommandID(position), fw::OutOfBoundsException);
    EXPECT_THROW(menu.SetCommandID(position, 1), fw::OutOfBoundsException);
    EXPECT_THROW(menu.SubMenu(position), fw::OutOfBoundsException);
    EXPECT_THROW(menu.SetSubMenu(position, nullptr), fw::OutOfBoundsException);
  }
}

TEST(MenuMBS, HandlesStandForLiveMenusOnly) {
  auto a = std::make_unique<MenuMBS>();
  MenuMBS b;
  a->NewMenu(0, "a");
  b.NewMenu(0, "a");
  EXPECT_NE(a->Handle(), b.Handle());
  EXPECT_EQ(MenuMBS::FromHandle(a->Handle()), a.get());
  EXPECT_EQ(MenuMBS::FromHandle(b.Handle()), &b);
  EXPECT_EQ(MenuMBS::FromHandle(0), nullptr);

  const std::int32_t old_b = b.Handle();
  b.AppendItem("x");
  // The old handle is released here, so it no longer resolves.
  b.NewMenu(0, "a");  // made anew: empty, with a fresh handle
  EXPECT_EQ(b.Count(), 0);
  EXPECT_NE(b.Handle(), old_b);
  EXPECT_EQ(MenuMBS::FromHandle(old_b), nullptr);

  const std::int32_t old_a = a->Handle();
  a.reset();
  // Destroying a menu releases its handle as well.
  EXPECT_EQ(MenuMBS::FromHandle(old_a), nullptr);
}

// A listener built the way the program uses the kit: a menu made anew at each
// request and kept until the next; commands recorded.
class RecordingListener : public CarbonApplicationEventsMBS {
 public:
  // Holds the latest menu. Replacing it destroys the previous one, which releases its handle.
  std::shared_ptr<MenuMBS> dockmenu;
  std::vector<std::int32_t> opened;
  std::vector<std::string> top_items{"c1", "c2"};

 protected:
  std::int32_t ApplicationGetDockTileMenu() override {
    auto menu = std::make_shared<MenuMBS>();
    menu->NewMenu(0, "a");
    std::int32_t n = 0;
    auto add = [&n](MenuMBS& m, const std::string& label) {
      m.AppendItem(label);
      // n runs across the top menu and the folder: c1 and c2 get X001 and X002, and c3 in the
      // folder gets X003. The folder item "F" keeps command 0.
      m.SetCommandID(m.Count(), OSTypeFromStringMBS("X00" + std::to_string(++n)));
    };
    for (const auto& label : top_items) add(*menu, label);
    auto folder = std::make_shared<MenuMBS>();
    folder->NewMenu(0, "a");
    menu->AppendItem("F");
    menu->SetSubMenu(menu->Count(), folder);
    // SubMenu returns the folder itself, so c3 lands in the menu already attached.
    add(*menu->SubMenu(menu->Count()), "c3");
    dockmenu = menu;  // drops the previous menu
    return dockmenu->Handle();
  }
  bool ProcessCommand(std::int32_t, std::int32_t command_id, std::int32_t,
                      std::int32_t kind) override {
    // Only kind 0 is taken; any other kind is refused and not recorded.
    if (kind != 0) return false;
    opened.push_back(command_id);
    return true;
  }
};

TEST(DockSimulator, WithoutListenerNothingHappens) {
  // This needs no listener left by earlier tests; the tests below rely on destroyed listeners
  // being forgotten.
  EXPECT_FALSE(DockSimulator::HasListener());
  EXPECT_EQ(DockSimulator::RequestMenu(), nullptr);
  EXPECT_FALSE(DockSimulator::ChooseCommand(OSTypeFromStringMBS("X001")));
}

TEST(DockSimulator, DrivesTheListenerAsTheDockWould) {
  RecordingListener listener;
  EXPECT_FALSE(listener.IsListening());
  EXPECT_TRUE(listener.Listen());
  EXPECT_TRUE(listener.IsListening());

  const MenuMBS* menu = DockSimulator::RequestMenu();
  ASSERT_NE(menu, nullptr);
  // RequestMenu answers the very menu the listener built and holds.
  EXPECT_EQ(menu, listener.dockmenu.get());
  ASSERT_EQ(menu->Count(), 3);
  EXPECT_EQ(StringFromOSTypeMBS(menu->CommandID(1)), "X001");
  EXPECT_EQ(StringFromOSTypeMBS(menu->CommandID(2)), "X002");
  EXPECT_EQ(menu->CommandID(3), 0);
  auto folder = menu->SubMenu(3);
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->Count(), 1);
  EXPECT_EQ(folder->ItemText(1), "c3");
  EXPECT_EQ(StringFromOSTypeMBS(folder->CommandID(1)), "X003");

  // ChooseCommand delivers kind 0 and is recorded. SendCommand with kind 1 is refused, so opened
  // holds only X003.
  EXPECT_TRUE(DockSimulator::ChooseCommand(folder->CommandID(1)));
  EXPECT_FALSE(DockSimulator::SendCommand(0, menu->CommandID(1), 0, 1));
  EXPECT_EQ(listener.opened, std::vector<std::int32_t>{OSTypeFromStringMBS("X003")});

  // A second request builds anew and the first menu is gone.
  const std::int32_t first_handle = menu->Handle();
  // With one top item the new menu counts 2: "only" and the folder.
  listener.top_items = {"only"};
  const MenuMBS* again = DockSimulator::RequestMenu();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Count(), 2);
  EXPECT_EQ(MenuMBS::FromHandle(first_handle), nullptr);
}

TEST(DockSimulator, LastListenerWinsAndADestroyedOneIsForgotten) {
  RecordingListener first;
  first.Listen();
  {
    RecordingListener second;
    second.Listen();
    EXPECT_FALSE(first.IsListening());
    // The command reaches only second, the last listener to call Listen.
    DockSimulator::ChooseCommand(7);
    EXPECT_EQ(second.opened, std::vector<std::int32_t>{7});
    EXPECT_TRUE(first.opened.empty());
  }
  // Destroying second leaves no listener; first is not restored.
  EXPECT_FALSE(DockSimulator::HasListener());
  EXPECT_FALSE(DockSimulator::ChooseCommand(7));
}

TEST(DockSimulator, BaseListenerHandlesNothing) {
  CarbonApplicationEventsMBS plain;
  // The base class's own handlers give no menu and handle no command.
  plain.Listen();
  EXPECT_EQ(DockSimulator::RequestMenu(), nullptr);
  EXPECT_FALSE(DockSimulator::ChooseCommand(OSTypeFromStringMBS("X001")));
}

}  // namespace
}  // namespace desktop
