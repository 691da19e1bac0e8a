// Loads the built library as the host does and drives it through a test resolver.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "identifier_plugin/stampwell_internal.h"
#include "platform/framework/core/plugin_api.h"

// The test host's string: enough to count what the library leaves alive.
struct PortulanString {
  // bytes holds the text; references starts at 1 for the owner that HostBuild returns to.
  std::string bytes;
  int references = 1;
};

namespace {

constexpr const char* kLibrary = PORTULAN_TREE "/lib/libstampwell.so.1";
constexpr const char* kGUID = "GenerateGUID(Formated as Boolean) as String";
constexpr const char* kCount = "GetEthernetAddressCount() as Integer";
constexpr const char* kAddress = "GetEthernetAddress(iID as Integer) as String";

using GUIDFunction = PortulanString* (*)(bool);
using CountFunction = std::int32_t (*)();
using AddressFunction = PortulanString* (*)(std::int32_t);

// Records what the library asks for and registers. Each answer flag lets the resolver refuse a
// group of functions. liveStrings rises with every built string and falls when one is freed, so 0
// means none is left alive.
struct TestHost {
  bool answerStrings = true;
  bool answerVersion = true;
  bool answerRegister = true;
  std::vector<std::string> asked;
  std::vector<std::int32_t> versions;
  std::vector<PortulanMethodDefinition> methods;
  int liveStrings = 0;
};

// The host callbacks take no context, so they reach the current host through this pointer, set in
// SetUp and cleared in TearDown.
TestHost* gHost = nullptr;

PortulanString* HostBuild(const char* bytes, std::size_t length) {
  ++gHost->liveStrings;
  return new PortulanString{std::string(bytes, length)};
}

// Frees a string only when its last reference goes; null is ignored.
void HostUnlock(PortulanString* string) {
  if (string != nullptr && --string->references == 0) {
    --gHost->liveStrings;
    delete string;
  }
}

void HostRegisterVersion(std::int32_t version) { gHost->versions.push_back(version); }

void HostRegisterMethod(const PortulanMethodDefinition* definition) {
  gHost->methods.push_back(*definition);
}

// Records every name asked for, then returns the matching callback if its group is enabled, or
// null.
PortulanFunction HostResolve(const char* name) {
  std::string n = name;
  gHost->asked.push_back(n);
  if (gHost->answerStrings && n == PORTULAN_NAME_BUILD_STRING) {
    return reinterpret_cast<PortulanFunction>(&HostBuild);
  }
  if (gHost->answerStrings && n == PORTULAN_NAME_UNLOCK_STRING) {
    return reinterpret_cast<PortulanFunction>(&HostUnlock);
  }
  if (gHost->answerVersion && n == PORTULAN_NAME_REGISTER_VERSION) {
    return reinterpret_cast<PortulanFunction>(&HostRegisterVersion);
  }
  if (gHost->answerRegister && n == PORTULAN_NAME_REGISTER_METHOD) {
    return reinterpret_cast<PortulanFunction>(&HostRegisterMethod);
  }
  return nullptr;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

class StampwellLibrary : public testing::Test {
 protected:
  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here and not during a test.
  // The entry point is then looked up by its exported name.
  void SetUp() override {
    gHost = &host_;
    handle_ = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    entry_ =
        reinterpret_cast<PortulanPluginEntryFunction>(dlsym(handle_, PORTULAN_PLUGIN_ENTRY_NAME));
    ASSERT_NE(entry_, nullptr);
  }

  // Clearing gHost after closing keeps a later stray callback from reaching a host that no longer
  // exists.
  void TearDown() override {
    if (handle_ != nullptr) dlclose(handle_);
    gHost = nullptr;
  }

  // The entry receives only the resolver; every other host function comes through it.
  void Enter() { entry_(&HostResolve); }

  // Finds a registered method by its exact declaration text and casts it to F. If none matches, a
  // test failure is recorded and null is returned.
  template <typename F>
  F Method(const char* declaration) {
    for (const auto& m : host_.methods) {
      if (std::string(m.declaration) == declaration) return reinterpret_cast<F>(m.function);
    }
    ADD_FAILURE() << "not registered: " << declaration;
    return nullptr;
  }

  // Takes an owned result: its text, or "<none>" for no string.
  std::string Take(PortulanString* string) {
    // Checks that the result comes with a single reference, then releases it, so liveStrings can
    // return to 0.
    if (string == nullptr) return "<none>";
    EXPECT_EQ(string->references, 1);
    std::string text = string->bytes;
    HostUnlock(string);
    return text;
  }

  TestHost host_;
  void* handle_ = nullptr;
  PortulanPluginEntryFunction entry_ = nullptr;
};

// Version 6 is registered once, then three methods in the order address, count, GUID, each with a
// function and no setter. The string functions must have been asked for.
TEST_F(StampwellLibrary, EntryDeclaresVersionSixAndRegistersThreeMethodsInOrder) {
  Enter();
  EXPECT_EQ(host_.versions, std::vector<std::int32_t>{6});
  ASSERT_EQ(host_.methods.size(), 3u);
  std::vector<std::string> texts;
  for (const auto& m : host_.methods) {
    texts.push_back(m.declaration);
    EXPECT_NE(m.function, nullptr) << m.declaration;
    EXPECT_EQ(m.setter, nullptr) << m.declaration;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{kAddress, kCount, kGUID}));
  for (const char* name : {PORTULAN_NAME_BUILD_STRING, PORTULAN_NAME_UNLOCK_STRING}) {
    EXPECT_NE(std::find(host_.asked.begin(), host_.asked.end(), name), host_.asked.end()) << name;
  }
}

// With nothing resolved, no version or method is registered; a null resolver is accepted and
// registers nothing either.
TEST_F(StampwellLibrary, ResolverThatAnswersNothingRegistersNothing) {
  host_.answerStrings = host_.answerVersion = host_.answerRegister = false;
  Enter();
  EXPECT_TRUE(host_.versions.empty());
  EXPECT_TRUE(host_.methods.empty());
  entry_(nullptr);
  EXPECT_TRUE(host_.methods.empty());
}

// Without the build and unlock functions, the text methods give null and no string. The count
// still works and matches whether the system has a default hardware address.
TEST_F(StampwellLibrary, WithoutStringFunctionsMethodsGiveNoText) {
  host_.answerStrings = false;
  Enter();
  ASSERT_EQ(host_.methods.size(), 3u);
  EXPECT_EQ(Method<GUIDFunction>(kGUID)(true), nullptr);
  EXPECT_EQ(Method<GUIDFunction>(kGUID)(false), nullptr);
  EXPECT_EQ(Method<AddressFunction>(kAddress)(0), nullptr);
  uuid_address_t address;
  EXPECT_EQ(Method<CountFunction>(kCount)(), stampwell::DefaultHardwareAddress(&address) ? 1 : 0);
}

// The second entry's resolver withholds the register function, and nothing lands in the second
// host. So the library does not reuse the register function the first host gave it, and the first
// host keeps its three methods.
TEST_F(StampwellLibrary, NewEntryForgetsTheEarlierHostsRegistration) {
  Enter();
  ASSERT_EQ(host_.methods.size(), 3u);
  TestHost second;
  second.answerRegister = false;
  gHost = &second;
  Enter();
  gHost = &host_;
  EXPECT_TRUE(second.methods.empty());
  EXPECT_EQ(host_.methods.size(), 3u);
}

TEST_F(StampwellLibrary, GUIDWithHyphensIsCanonicalRandomUUIDText) {
  Enter();
  std::string text = Take(Method<GUIDFunction>(kGUID)(true));
  ASSERT_EQ(text.size(), 36u) << text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Positions 8, 13, 18 and 23 hold the hyphens of the 8-4-4-4-12 layout.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(text[i], '-') << text;
    } else {
      EXPECT_TRUE(IsUpperHex(text[i])) << text;
    }
  }
  // Version 4 (random), never a time-based one carrying the machine's address.
  EXPECT_EQ(text[14], '4') << text;
  // The variant digit at 19 must be 8, 9, A or B. A liveStrings of 0 confirms the result was
  // released.
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
  EXPECT_EQ(host_.liveStrings, 0);
}

TEST_F(StampwellLibrary, GUIDWithoutHyphensIsThirtyTwoUpperCaseDigits) {
  Enter();
  std::string text = Take(Method<GUIDFunction>(kGUID)(false));
  ASSERT_EQ(text.size(), 32u) << text;
  for (char c : text) EXPECT_TRUE(IsUpperHex(c)) << text;
  // Without hyphens, the version digit moves from 14 to 12, since two hyphens came before it.
  EXPECT_EQ(text[12], '4') << text;
}

TEST_F(StampwellLibrary, TenThousandGUIDsAreDistinct) {
  Enter();
  auto generate = Method<GUIDFunction>(kGUID);
  std::unordered_set<std::string> seen;
  // Take releases every result, so after all 10000 calls liveStrings should be back to 0.
  for (int i = 0; i < 10000; ++i) seen.insert(Take(generate(false)));
  EXPECT_EQ(seen.size(), 10000u);
  EXPECT_EQ(host_.liveStrings, 0);
}

TEST_F(StampwellLibrary, EthernetAddressNumberZeroOnly) {
  Enter();
  auto address = Method<AddressFunction>(kAddress);
  // Ids 1, 2 and INT32_MAX give no string, while 0, -1 and INT32_MIN all give the same text as id
  // 0.
  for (std::int32_t id : {1, 2, INT32_MAX}) EXPECT_EQ(address(id), nullptr) << id;

  std::string zero = Take(address(0));
  EXPECT_EQ(Take(address(-1)), zero);
  EXPECT_EQ(Take(address(INT32_MIN)), zero);

  // The id-0 text must equal the system's default hardware address formatted by the same helper,
  // or be no string if there is none; the count is 1 or 0 to match.
  uuid_address_t system;
  bool present = stampwell::DefaultHardwareAddress(&system);
  EXPECT_EQ(Method<CountFunction>(kCount)(), present ? 1 : 0);
  if (present) {
    char expected[stampwell::kHardwareAddressTextLength + 1];
    ASSERT_TRUE(stampwell::FormatHardwareAddress(system.eaddr, 6, expected));
    EXPECT_EQ(zero, expected);
  } else {
    EXPECT_EQ(zero, "<none>");
  }
  EXPECT_EQ(host_.liveStrings, 0);
}

}  // namespace
