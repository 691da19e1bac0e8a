/*
 * Implements the in-memory keyring. Every public operation takes the recursive mutex, then calls
 * Enter to count the call and return any injected failure before it touches the item lists.
 * Generic items live in a vector that may hold duplicates of one service and account: lookups take
 * the earliest match, StoreGeneric leaves only the new item, and DeleteGeneric removes all of
 * them. Stored passwords go through WipeString before an item is erased or the backend is
 * destroyed, and ReadGeneric and ReadInternet wipe the caller's buffer before overwriting it. The
 * failure setters and Calls take the same lock as the operations.
 */
#include "platform/desktop/keychain/memory_backend.h"

#include <algorithm>
#include <mutex>

namespace desktop {

// Each stored password is passed to WipeString before the vectors free their strings.
MemoryKeyringBackend::~MemoryKeyringBackend() {
  for (GenericItem& item : generic_) WipeString(item.password);
  for (InternetItem& item : internet_) WipeString(item.password);
}

// In Enter, fail_all_ takes priority over any per-operation failure set with FailWith, and kOk
// switches it off.
void MemoryKeyringBackend::FailAllWith(KeyringStatus status) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  fail_all_ = status;
}

// Only StoreGeneric reads this, and only after its own Enter check passes, so
// FailWith(kStoreGeneric) or FailAllWith still win over it.
void MemoryKeyringBackend::FailStoreCleanupWith(KeyringStatus status) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  fail_store_cleanup_ = status;
}

void MemoryKeyringBackend::FailWith(KeyringOperation operation, KeyringStatus status) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The enum's value is the array index, so kOperations has to cover every KeyringOperation
  // member.
  fail_[static_cast<std::size_t>(operation)] = status;
}

int MemoryKeyringBackend::Calls(KeyringOperation operation) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return calls_[static_cast<std::size_t>(operation)];
}

void MemoryKeyringBackend::AddGenericItem(const std::string& service, const std::string& account,
                                          const std::string& password,
                                          const GenericPasswordInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  generic_.push_back({service, account, password, info});
}

void MemoryKeyringBackend::AddInternetPassword(const InternetPasswordKey& key,
                                               const std::string& password) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  internet_.push_back({key, password});
}

// This goes around Enter, so it is neither counted in Calls nor answered with an injected failure.
std::size_t MemoryKeyringBackend::GenericCount(const std::string& service,
                                               const std::string& account) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      generic_.begin(), generic_.end(),
      [&](const GenericItem& item) { return item.service == service && item.account == account; }));
}

// The caller already holds mutex_. The call is counted before any failure is chosen, which is why
// failed calls still show in Calls.
KeyringStatus MemoryKeyringBackend::Enter(KeyringOperation operation) {
  const auto index = static_cast<std::size_t>(operation);
  ++calls_[index];
  if (fail_all_ != KeyringStatus::kOk) return fail_all_;
  return fail_[index];
}

// This is a linear search that returns the earliest item in insertion order, and callers hold
// mutex_. The pointer stays valid only until generic_ changes.
MemoryKeyringBackend::GenericItem* MemoryKeyringBackend::FindItem(const std::string& service,
                                                                  const std::string& account) {
  for (GenericItem& item : generic_) {
    if (item.service == service && item.account == account) return &item;
  }
  return nullptr;
}

// This removes every item matching both fields, wiping each password inside the predicate before
// erase_if destroys the item. Nothing happens when none match.
void MemoryKeyringBackend::EraseItems(const std::string& service, const std::string& account) {
  std::erase_if(generic_, [&](GenericItem& item) {
    if (item.service != service || item.account != account) return false;
    WipeString(item.password);
    return true;
  });
}

KeyringStatus MemoryKeyringBackend::FindGeneric(const std::string& service,
                                                const std::string& account,
                                                GenericPasswordInfo* info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (KeyringStatus status = Enter(KeyringOperation::kFindGeneric); status != KeyringStatus::kOk) {
    return status;
  }
  // info may be null to test only whether the item exists, and the password is never handed out
  // here.
  const GenericItem* item = FindItem(service, account);
  if (item == nullptr) return KeyringStatus::kNotFound;
  if (info != nullptr) *info = item->info;
  return KeyringStatus::kOk;
}

KeyringStatus MemoryKeyringBackend::ReadGeneric(const std::string& service,
                                                const std::string& account, std::string* password) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (KeyringStatus status = Enter(KeyringOperation::kReadGeneric); status != KeyringStatus::kOk) {
    return status;
  }
  const GenericItem* item = FindItem(service, account);
  if (item == nullptr) return KeyringStatus::kNotFound;
  // The old contents of the caller's buffer are wiped before the copy; password is dereferenced
  // unconditionally, so it must not be null.
  WipeString(*password);
  *password = item->password;
  return KeyringStatus::kOk;
}

KeyringStatus MemoryKeyringBackend::StoreGeneric(const std::string& service,
                                                 const std::string& account,
                                                 const std::string& password,
                                                 const GenericPasswordInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (KeyringStatus status = Enter(KeyringOperation::kStoreGeneric); status != KeyringStatus::kOk) {
    return status;
  }
  // The same order as the Secret Service backend: the new item first, then the older ones
  // go; a failure in between takes the new one back.
  const std::size_t fresh = generic_.size();
  // fresh is the index the new item lands at, and it bounds the cleanup loop below.
  generic_.push_back({service, account, password, info});
  // The cleanup failure is checked before any older item is erased, so on failure the list is
  // exactly as it was before the call.
  if (fail_store_cleanup_ != KeyringStatus::kOk) {
    WipeString(generic_[fresh].password);
    generic_.pop_back();
    return fail_store_cleanup_;
  }
  // The loop walks backwards from just below the new item, so each erase shifts only positions
  // already visited. Example: storing A into [A1, B, A2] gives fresh=3 and appends A3. Then i=2
  // erases A2, i=1 skips B, and i=0 erases A1, leaving [B, A3].
  for (std::size_t i = fresh; i-- > 0;) {
    GenericItem& item = generic_[i];
    if (item.service != service || item.account != account) continue;
    WipeString(item.password);
    generic_.erase(generic_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return KeyringStatus::kOk;
}

KeyringStatus MemoryKeyringBackend::UpdateGeneric(const std::string& service,
                                                  const std::string& account,
                                                  const GenericPasswordInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (KeyringStatus status = Enter(KeyringOperation::kUpdateGeneric);
      status != KeyringStatus::kOk) {
    return status;
  }
  GenericItem* item = FindItem(service, account);
  // Only the info of the earliest match changes; any duplicates keep theirs, and the password is
  // untouched.
  if (item == nullptr) return KeyringStatus::kNotFound;
  item->info = info;
  return KeyringStatus::kOk;
}

KeyringStatus MemoryKeyringBackend::DeleteGeneric(const std::string& service,
                                                  const std::string& account) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (KeyringStatus status = Enter(KeyringOperation::kDeleteGeneric);
      status != KeyringStatus::kOk) {
    return status;
  }
  // kNotFound is returned when nothing matches; otherwise every duplicate is erased, not only the
  // first.
  if (FindItem(service, account) == nullptr) return KeyringStatus::kNotFound;
  EraseItems(service, account);
  return KeyringStatus::kOk;
}

KeyringStatus MemoryKeyringBackend::ReadInternet(const InternetPasswordKey& key,
                                                 std::string* password) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (KeyringStatus status = Enter(KeyringOperation::kReadInternet); status != KeyringStatus::kOk) {
    return status;
  }
  // Account and server must match exactly. An empty protocol or a port of 0 in the query matches
  // any item value. So a query with protocol "" and port 0 returns the earliest item for that
  // account and server, while port 443 skips items stored with any other port.
  for (const InternetItem& item : internet_) {
    if (item.key.account != key.account || item.key.server != key.server) continue;
    if (!key.protocol.empty() && item.key.protocol != key.protocol) continue;
    if (key.port != 0 && item.key.port != key.port) continue;
    WipeString(*password);
    *password = item.password;
    return KeyringStatus::kOk;
  }
  return KeyringStatus::kNotFound;
}

}  // namespace desktop
