// A window holding one control of each kind the node can keep, and a fresh document
// for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/controls.h"
#include "platform/framework/window.h"
#include "tests/plist/plist_test_util.h"

namespace winstate {

class StateWindow : public fw::Window {
 public:
  std::shared_ptr<fw::ListBox> hosts;  // one column, element 2 of the array "Hosts"
  std::shared_ptr<fw::ListBox> grid;   // three columns, no array
  std::shared_ptr<fw::ListBox> empty;  // one column, for restoring into
  std::shared_ptr<fw::ListBox> wide;   // three columns, for restoring into
  std::shared_ptr<fw::PopupMenu> client;
  std::shared_ptr<fw::EditField> address;
  std::shared_ptr<fw::StaticText> caption;
  std::shared_ptr<fw::CheckBox> option0, option1;  // the array "Option"
  std::shared_ptr<fw::RadioButton> radio;

 protected:
  void Layout() override {
    SetTitle("Portulan");
    SetLeft(40);
    SetTop(50);
    SetWidth(320);
    SetHeight(240);
  }
  void CreateControls() override {
    auto h = std::make_shared<fw::ListBox>();
    h->SetIndex(2);
    hosts = Add(h, "Hosts");
    grid = Add(std::make_shared<fw::ListBox>(), "Grid");
    grid->SetColumnCount(3);
    empty = Add(std::make_shared<fw::ListBox>(), "Empty");
    wide = Add(std::make_shared<fw::ListBox>(), "Wide");
    wide->SetColumnCount(3);
    client = Add(std::make_shared<fw::PopupMenu>(), "Client");
    address = Add(std::make_shared<fw::EditField>(), "Address");
    caption = Add(std::make_shared<fw::StaticText>(), "Caption");
    auto o0 = std::make_shared<fw::CheckBox>();
    o0->SetIndex(0);
    option0 = Add(o0, "Option");
    auto o1 = std::make_shared<fw::CheckBox>();
    o1->SetIndex(1);
    option1 = Add(o1, "Option");
    radio = Add(std::make_shared<fw::RadioButton>(), "Mode");
  }
};

class StateTest : public ::testing::Test {
 protected:
  // Every failure a node reports is collected, not only the last one.
  void SetUp() override {
    doc->debug = true;
    plistInstallMessageBox([this](const std::string& message) { reports.push_back(message); });
  }
  void TearDown() override {
    plistInstallMessageBox(nullptr);
    for (auto& w : windows_) w->Close();
  }

  std::shared_ptr<StateWindow> NewWindow() {
    auto w = fw::Window::Create<StateWindow>();
    windows_.push_back(w);
    return w;
  }

  void ClearError() {
    doc->error = false;
    doc->errorMessage.clear();
  }

  // Writes the document and reads it back as a new one.
  std::unique_ptr<plisttest::TestDoc> SavedAndReread(std::string* text = nullptr) {
    doc->Save(true);
    if (text) *text = plisttest::ReadFile(dir.File("new.plist"));
    return std::make_unique<plisttest::TestDoc>(fw::FolderItem(dir.File("new.plist")));
  }

  // Declared before `win`, which is made into it.
  std::vector<std::shared_ptr<StateWindow>> windows_;
  plisttest::TempDir dir;
  std::unique_ptr<plisttest::TestDoc> doc = plisttest::NewDoc(dir);
  std::shared_ptr<plistDict> root = doc->root;
  std::shared_ptr<StateWindow> win = NewWindow();
  std::vector<std::string> reports;
};

struct Geometry {
  int left, top, width, height;
  bool operator==(const Geometry&) const = default;
};

inline Geometry GeometryOf(const fw::Window& w) {
  return {w.Left(), w.Top(), w.Width(), w.Height()};
}

inline void PrintTo(const Geometry& g, std::ostream* os) {
  *os << "{" << g.left << "," << g.top << "," << g.width << "," << g.height << "}";
}

}  // namespace winstate
