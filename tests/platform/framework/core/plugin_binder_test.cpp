/*
 * Tests the plug-in interface: framework strings with manual reference counts, the callback names
 * a plug-in may resolve, where the Stampwell library is expected relative to the program, and
 * PluginBinder. PluginBinder loads a library by absolute path, reports its declared version and
 * its method declarations, and finds methods only by their exact declaration text. Load reports
 * failure through a PluginLoad that converts to false and carries an error message naming the
 * path; RequireLoad and Require throw RuntimeException instead. The tests that load a library use
 * the one built under PORTULAN_TREE.
 */
#include "platform/framework/core/plugin_binder.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/framework/core/exceptions.h"
#include "tests/support/test_support.h"

namespace {

using testing::HasSubstr;

// PORTULAN_TREE is a string literal macro, so this is the library built together with the tests.
const std::string kStampwell = PORTULAN_TREE "/lib/libstampwell.so.1";
// Declarations match only as whole text, so these must equal the library's strings exactly,
// spacing included.
constexpr const char* kCount = "GetEthernetAddressCount() as Integer";
constexpr const char* kAddress = "GetEthernetAddress(iID as Integer) as String";

TEST(FrameworkString, BuildsTakesAndCountsReferences) {
  // Five bytes with an embedded NUL and a two-byte UTF-8 sequence, so the string must carry its
  // length rather than end at the first NUL.
  const std::string bytes("a\0b\xC3\xBC", 5);
  PortulanString* s = fw::BuildString(bytes.data(), bytes.size());
  ASSERT_NE(s, nullptr);
  // Lock and then Unlock leaves the count where BuildString put it, so s is still valid for
  // StringView and TakeString.
  fw::LockString(s);
  fw::UnlockString(s);  // still held once
  EXPECT_EQ(fw::StringView(s), bytes);
  // TakeString returns the bytes and gives up the reference; s is not used after it.
  EXPECT_EQ(fw::TakeString(s), bytes);

  PortulanString* empty = fw::BuildString(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(fw::TakeString(empty), "");
  // TakeString treats null as empty and UnlockString ignores null, while null data with a nonzero
  // length builds nothing.
  EXPECT_EQ(fw::TakeString(nullptr), "");
  EXPECT_EQ(fw::BuildString(nullptr, 3), nullptr);
  fw::UnlockString(nullptr);
}

TEST(PluginResolver, AnswersExactlyTheInterfaceNames) {
  for (const char* name : {PORTULAN_NAME_BUILD_STRING, PORTULAN_NAME_UNLOCK_STRING,
                           PORTULAN_NAME_REGISTER_VERSION, PORTULAN_NAME_REGISTER_METHOD}) {
    EXPECT_NE(fw::ResolvePluginName(name), nullptr) << name;
  }
  // An empty name, wrong case, a trailing blank and a name without its prefix all return null: the
  // names must match exactly.
  for (const char* name : {"", "portulanBuildString", "PortulanBuildString ", "BuildString"}) {
    EXPECT_EQ(fw::ResolvePluginName(name), nullptr) << name;
  }
  EXPECT_EQ(fw::ResolvePluginName(nullptr), nullptr);
}

TEST(StampwellLocation, LibFolderOfTheTreeAboveTheProgram) {
  struct Case {
    const char* executable;
    const char* library;
  } cases[] = {
      {"/opt/Portulan/bin/portulan", "/opt/Portulan/lib/libstampwell.so.1"},
      {"/home/u/build/Portulan/bin/portulan", "/home/u/build/Portulan/lib/libstampwell.so.1"},
      {"/usr/bin/portulan", "/usr/lib/libstampwell.so.1"},
      {"bin/portulan", ""},
      {"", ""},
  };
  // The library path is the tree root two levels above the executable, plus lib/libstampwell.so.1;
  // a relative or empty executable path yields an empty string.
  for (const auto& c : cases) EXPECT_EQ(fw::StampwellPathFor(c.executable), c.library);
  EXPECT_EQ(fw::TreeRootOf("/opt/Portulan/bin/portulan"), "/opt/Portulan");
}

TEST(PluginBinder, BindsStampwellByAbsolutePath) {
  fw::PluginLoad load = fw::PluginBinder::Load(kStampwell);
  ASSERT_TRUE(load) << load.error;
  const fw::PluginBinder& binder = *load.binder;
  // Declarations are compared as a vector, so the order in which the binder returns them matters.
  EXPECT_EQ(binder.DeclaredVersion(), 6);
  EXPECT_EQ(
      binder.Declarations(),
      (std::vector<std::string>{kAddress, kCount, std::string(fw::kGenerateGUIDDeclaration)}));

  const fw::PluginBinder::Method& guid = binder.Require(fw::kGenerateGUIDDeclaration);
  // The GUID method is a plain function with no setter.
  EXPECT_EQ(guid.setter, nullptr);
  auto generate = guid.As<fw::GenerateGUIDFunction>();
  std::string a = fw::TakeString(generate(false));
  std::string b = fw::TakeString(generate(false));
  // The formatted form is four characters longer than the plain 32, and two calls in a row give
  // different values.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(fw::TakeString(generate(true)).size(), 36u);
  EXPECT_NE(a, b);
}

TEST(PluginBinder, FindsOnlyTheExactDeclarationText) {
  auto binder = fw::PluginBinder::RequireLoad(kStampwell);
  // Only the exact text is found; the near misses below differ by one letter, by case, by a
  // trailing blank or by a missing part.
  EXPECT_NE(binder->Find("GenerateGUID(Formated as Boolean) as String"), nullptr);
  for (const char* nearMiss : {
           "GenerateGUID(Formatted as Boolean) as String",
           "generateguid(formated as boolean) as string",
           "GenerateGUID(Formated as Boolean) as String ",
           "GenerateGUID(Formated as Boolean)",
           "GenerateGUID",
           "",
       }) {
    EXPECT_EQ(binder->Find(nearMiss), nullptr) << nearMiss;
  }
  try {
    binder->Require("GenerateGUID(Formatted as Boolean) as String");
    // Reached only if Require returned instead of throwing.
    FAIL() << "no exception";
  } catch (const fw::RuntimeException& e) {
    // The message names both the declaration that was asked for and the library it was looked for
    // in.
    EXPECT_THAT(e.what(), HasSubstr("GenerateGUID(Formatted as Boolean) as String"));
    EXPECT_THAT(e.what(), HasSubstr(kStampwell));
  }
}

TEST(PluginBinder, MissingOrUnusableLibraryFailsWithAReason) {
  fw::PluginLoad missing = fw::PluginBinder::Load("/nonexistent/lib/libstampwell.so.1");
  EXPECT_FALSE(missing);
  EXPECT_THAT(missing.error, HasSubstr("/nonexistent/lib/libstampwell.so.1"));

  // A bare name would be searched for by the loader; only absolute paths are taken.
  fw::PluginLoad relative = fw::PluginBinder::Load("libstampwell.so.1");
  EXPECT_FALSE(relative);
  EXPECT_THAT(relative.error, HasSubstr("not an absolute path"));

  // A real library that is no plug-in.
  Dl_info info{};
  // dladdr on strlen gives the path of the C library already loaded: a real shared object without
  // the plug-in entry point, so the error names PORTULAN_PLUGIN_ENTRY_NAME.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&strlen), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  fw::PluginLoad notPlugin = fw::PluginBinder::Load(info.dli_fname);
  EXPECT_FALSE(notPlugin);
  EXPECT_THAT(notPlugin.error, HasSubstr(PORTULAN_PLUGIN_ENTRY_NAME));

  EXPECT_THROW(fw::PluginBinder::RequireLoad("/nonexistent/libstampwell.so.1"),
               fw::RuntimeException);
}

// A library cut short (an interrupted copy or update) is refused with a reason; mapped
// as it is, touching its missing pages would kill the program with SIGBUS.
bool CutLibrariesAreRefused() {
  // Each prefix of the real library, from 64 bytes up to one byte short, is written to its own
  // file and loaded; any load that succeeds, or whose error leaves out the path, is printed and
  // counts as a failure.
  testsupport::TempDir dir("cutlib");
  const std::string whole = testsupport::ReadFile(kStampwell);
  // An unreadable or empty library also makes the result false, so the test cannot pass on an
  // empty loop.
  bool ok = !whole.empty();
  for (std::size_t size : {std::size_t{64}, std::size_t{600}, whole.size() / 8, whole.size() / 4,
                           whole.size() / 3, whole.size() - 1}) {
    const std::string path = dir.File("libstampwell-" + std::to_string(size) + ".so.1");
    testsupport::WriteFile(path, whole.substr(0, size));
    fw::PluginLoad load = fw::PluginBinder::Load(path);
    if (load || load.error.find(path) == std::string::npos) {
      std::cerr << size << ": " << load.error << '\n';
      ok = false;
    }
  }
  return ok;
}

// Loaded in a child process, which such a crash would end. The scratch folder is gone
// before std::exit, which runs no destructors.
TEST(PluginBinder, CutLibraryIsRefusedWithAReason) {
  // The threadsafe style starts the test program afresh for the child instead of forking the
  // current process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The result travels as the exit code; a SIGBUS would end the child by a signal instead, and
  // ExitedWithCode(0) would fail.
  EXPECT_EXIT(std::exit(CutLibrariesAreRefused() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(PluginBinder, StampwellIsLookedForBesideTheRunningProgramOnly) {
  // This test program does not live in a runnable tree, so there is no Stampwell in
  // the lib/ folder above it, whatever else the loader could find.
  fw::PluginLoad load = fw::PluginBinder::LoadStampwell();
  // The error names the path looked at beside the running program, not the library in the build
  // tree.
  EXPECT_FALSE(load);
  EXPECT_THAT(load.error, HasSubstr("/lib/libstampwell.so.1"));
  EXPECT_THAT(load.error, testing::Not(HasSubstr(PORTULAN_TREE)));
  EXPECT_THROW(fw::PluginBinder::RequireStampwell(), fw::RuntimeException);
}

}  // namespace
