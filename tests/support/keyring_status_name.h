// Keyring statuses by name in test output and case names, where gtest would otherwise
// print the bytes of the enum.
#pragma once

#include <ostream>

#include "platform/desktop/keychain/keyring_backend.h"

namespace desktop {

inline const char* KeyringStatusName(KeyringStatus status) {
  switch (status) {
    case KeyringStatus::kOk:
      return "Ok";
    case KeyringStatus::kNotFound:
      return "NotFound";
    case KeyringStatus::kLocked:
      return "Locked";
    case KeyringStatus::kAccessRefused:
      return "Refused";
    case KeyringStatus::kTimeout:
      return "Timeout";
    case KeyringStatus::kUnavailable:
      return "Unavailable";
    case KeyringStatus::kFailed:
      return "Failed";
  }
  return "Unknown";
}

// Found by gtest through the enum's namespace.
inline void PrintTo(KeyringStatus status, std::ostream* os) { *os << KeyringStatusName(status); }

}  // namespace desktop
