// A fresh main window per test, closed again afterwards with an empty catalogue at its
// design size, so that what one test saves never reaches the next.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AddRemoveButtons.h"
#include "app/MenuBar1.h"
#include "app/Window1.h"
#include "catalogue/Controller.h"
#include "controls/EnhancedTreeView.h"
#include "platform/framework/controls.h"

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = Window1::Shared();
    ASSERT_TRUE(window_);
  }

  void TearDown() override {
    auto& tree = Tree();
    while (tree.RowCount() > 0) tree.RemoveNode(0);
    if (!Controller::DetailVisible()) Controller::SetDetailVisible(true);
    window_->SetWidth(400);
    window_->SetHeight(664);
    window_->Close();
    window_.reset();
    // Deleted entries' passwords leave the keyring in the background: wait for them, as
    // the program does at its end, so that none is still going when the test program ends.
    Controller::FinishDeletingPasswords();
  }

  EnhancedTreeView& Tree() const { return window_->Get<EnhancedTreeView>("TreeView1"); }
  fw::PagePanel& Pages() const { return window_->Get<fw::PagePanel>("PagePanel1"); }
  fw::EditField& Field(const std::string& name) const { return window_->Get<fw::EditField>(name); }

  std::shared_ptr<Window1> window_;
};
