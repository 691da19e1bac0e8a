/*
 * Holds the shared status text, the default compound operations of KeyringBackend built from its
 * primitive calls, the choice of the backend in use, and the helper that erases secrets. A test
 * backend, guarded by a mutex, overrides the libsecret one until it is cleared.
 */
#include "platform/desktop/keychain/keyring_backend.h"

#include <string.h>  // explicit_bzero

#include <mutex>

#include "platform/desktop/keychain/keyring_queue.h"
#include "platform/desktop/keychain/libsecret_backend.h"

namespace desktop {
namespace {

std::mutex backend_mutex;
std::shared_ptr<KeyringBackend> test_backend;

}  // namespace

const char* KeyringStatusText(KeyringStatus status) {
  switch (status) {
    case KeyringStatus::kOk:
      return "The keyring answered";
    case KeyringStatus::kNotFound:
      return "The keyring holds no such item";
    case KeyringStatus::kLocked:
      return "The keyring is locked";
    case KeyringStatus::kAccessRefused:
      return "The keyring refused access";
    case KeyringStatus::kTimeout:
      return "The keyring did not answer in time";
    case KeyringStatus::kUnavailable:
      return "No keyring is available";
    case KeyringStatus::kFailed:
      // kFailed, like any value outside the enum, falls through to the generic text.
      break;
  }
  return "The keyring failed";
}

KeyringStatus KeyringBackend::WriteGeneric(const std::string& service, const std::string& account,
                                           const std::string* password,
                                           const GenericPasswordInfo& info, bool relabel) {
  if (password != nullptr) {
    // The password first, labelled by the service, then its own label and comment.
    const KeyringStatus stored = StoreGeneric(service, account, *password, {service, ""});
    if (stored != KeyringStatus::kOk) return stored;
    // A failed UpdateGeneric is returned with the new password already stored under the service
    // label.
    return UpdateGeneric(service, account, info);
  }
  // Without a password, only relabel writes anything; otherwise nothing is touched and kOk is
  // returned.
  return relabel ? UpdateGeneric(service, account, info) : KeyringStatus::kOk;
}

KeyringStatus KeyringBackend::ReadGenericAndInfo(const std::string& service,
                                                 const std::string& account, std::string* password,
                                                 std::optional<GenericPasswordInfo>* info) {
  // Reset first so that info is empty on every failure path.
  info->reset();
  const KeyringStatus read = ReadGeneric(service, account, password);
  if (read != KeyringStatus::kOk) return read;
  GenericPasswordInfo found;
  // A FindGeneric failure is ignored: the read succeeded, so kOk is still returned with info left
  // empty.
  if (FindGeneric(service, account, &found) == KeyringStatus::kOk) *info = std::move(found);
  return read;
}

KeyringStatus KeyringBackend::RemoveReadableGeneric(const std::string& service,
                                                    const std::string& account) {
  std::string password;
  const KeyringStatus read = ReadGeneric(service, account, &password);
  // The read only proves the item is readable without unlocking; the password is wiped at once, on
  // success or failure.
  WipeString(password);
  if (read != KeyringStatus::kOk) return read;
  return DeleteGeneric(service, account);
}

std::shared_ptr<KeyringBackend> ActiveKeyringBackend() {
  // Built once, on the first call, outside the lock; the lock guards only test_backend.
  static const auto libsecret_backend = std::make_shared<LibsecretKeyringBackend>();
  std::lock_guard<std::mutex> lock(backend_mutex);
  if (test_backend) return test_backend;
  return libsecret_backend;
}

void SetKeyringBackendForTesting(std::shared_ptr<KeyringBackend> backend) {
  // Jobs handed over meanwhile were meant for the keyring in use until now.
  FinishKeyringJobs();
  std::lock_guard<std::mutex> lock(backend_mutex);
  test_backend = std::move(backend);
}

void WipeString(std::string& text) {
  // explicit_bzero is used because a plain memset just before clear could be dropped by the
  // optimiser.
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace desktop
