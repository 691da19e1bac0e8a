/*
 * Tests the plain record types, the controller's record factories and ArrayUtils::Clone. A default
 * Connection or ConnectionFolder starts with every text empty. GetNewConnection fills fixed
 * defaults and takes its UID from the guid maker installed with Controller::SetGuidMaker. That
 * maker is static state shared across tests, so the fixture clears it after each test and no stub
 * outlives its test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ArrayUtils.h"
#include "catalogue/ControllerRecords.h"
#include "platform/framework/core/exceptions.h"
#include "records/Connection.h"
#include "records/ConnectionFolder.h"

namespace {

TEST(RecordsTest, PlainConstructionStartsEmpty) {
  Connection c;
  for (const std::string* text : {&c.UID, &c.Address, &c.User, &c.Label, &c.Notes, &c.Directory,
                                  &c.Port, &c.Version, &c.Encryption, &c.EscapeChar, &c.Type}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_TRUE(c.Commands.empty());
  ConnectionFolder f;
  EXPECT_EQ(f.Label, "");
  EXPECT_EQ(f.Notes, "");
}

class GetNewConnectionTest : public ::testing::Test {
 protected:
  void TearDown() override { Controller::SetGuidMaker(nullptr); }
};

TEST_F(GetNewConnectionTest, GivesDefaultsAndAFreshUnformattedUid) {
  std::vector<bool> asked;
  int made = 0;
  // The stub logs the flag it is asked with and returns 31 zeros followed by a counter, so the
  // first call yields "...01" and the second "...02", which lets the test tell the two UIDs apart.
  Controller::SetGuidMaker([&](bool formatted) {
    asked.push_back(formatted);
    return std::string(31, '0') + std::to_string(++made);
  });
  const auto a = Controller::GetNewConnection();
  const auto b = Controller::GetNewConnection();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // Each call asks the maker exactly once, with false, meaning the unformatted form.
  EXPECT_EQ(asked, (std::vector<bool>{false, false}));
  EXPECT_EQ(a->UID, std::string(31, '0') + "1");
  EXPECT_EQ(b->UID, std::string(31, '0') + "2");
  EXPECT_EQ(a->Label, "Untitled Connection");
  EXPECT_EQ(a->Type, "SSH");
  EXPECT_EQ(a->Version, "Auto");
  EXPECT_EQ(a->Encryption, "Auto");
  for (const std::string* text :
       {&a->Address, &a->User, &a->Notes, &a->Directory, &a->Port, &a->EscapeChar}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_TRUE(a->Commands.empty());
}

TEST_F(GetNewConnectionTest, FailsLoudlyWithoutAGuidMaker) {
  Controller::SetGuidMaker(nullptr);
  EXPECT_THROW(Controller::GetNewConnection(), fw::RuntimeException);
}

TEST_F(GetNewConnectionTest, FailsLoudlyWhenTheGuidMakerGivesNothing) {
  // An empty string from the maker counts as failure, just as a missing maker does.
  Controller::SetGuidMaker([](bool) { return std::string(); });
  EXPECT_THROW(Controller::GetNewConnection(), fw::RuntimeException);
}

TEST(GetNewConnectionFolderTest, IsLabelledUntitledFolder) {
  const auto f = Controller::GetNewConnectionFolder();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Label, "Untitled Folder");
  EXPECT_EQ(f->Notes, "");
  // Each call builds a new object, so two results never share one pointer.
  EXPECT_NE(f, Controller::GetNewConnectionFolder());
}

TEST(ArrayUtilsCloneTest, CopiesInOrderAndSharesNothing) {
  const std::vector<std::string> empty;
  EXPECT_TRUE(ArrayUtils::Clone(empty).empty());

  // The empty and blank entries check that Clone copies them rather than dropping them.
  std::vector<std::string> source = {"ls", "", "pwd", "cd /tmp", " ", "exit"};
  auto clone = ArrayUtils::Clone(source);
  EXPECT_EQ(clone, source);
  clone.push_back("more");
  clone[0] = "changed";
  EXPECT_EQ(source.size(), 6u);
  EXPECT_EQ(source[0], "ls");
  // Changes are checked in both directions: writing to either vector leaves the other as it was.
  source[1] = "touched";
  EXPECT_EQ(clone[1], "");
}

}  // namespace
