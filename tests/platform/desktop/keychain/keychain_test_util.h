// What the keychain tests on the in-memory keyring and on the test session's keyring
// share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/keychain/keychain_mbs.h"

namespace keychaintest {

// Looks an internet password up through the kit, as the program does, and checks the
// answer: expected nullptr means nothing is found and no password given. Answers the
// item found, for further checks.
inline std::shared_ptr<desktop::KeyChainItemMBS> LookUpInternetPassword(const std::string& account,
                                                                        const std::string& server,
                                                                        const std::string& protocol,
                                                                        std::int32_t port,
                                                                        const char* expected) {
  auto request = std::make_shared<desktop::KeyChainRequestMBS>();
  request->AccountName = account;
  request->ServerAddress = server;
  request->Protocol = protocol;
  request->Port = port;
  auto item = desktop::KeyChainManagerMBS().FindInternetPassword(request);
  if (expected == nullptr) {
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(request->Password, "");
  } else {
    EXPECT_NE(item, nullptr);
    EXPECT_EQ(request->Password, expected);
  }
  return item;
}

}  // namespace keychaintest
