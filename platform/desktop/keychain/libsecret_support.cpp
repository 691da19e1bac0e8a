/*
 * Helpers for the libsecret keyring backend: deadlines that bound each blocking call, the generic
 * and network schemas, attribute tables, the mapping of GLib errors to KeyringStatus, and
 * connecting, searching and deleting. A Deadline registers its cancellable with one process-wide
 * watcher thread, which cancels it once its time passes, so a blocking libsecret call given that
 * cancellable returns instead of hanging. StatusOf checks the deadline before the error, so such a
 * cut-off call reads as kTimeout. ItemSearch runs Connect and then Search under one deadline, so
 * both steps share a single limit.
 */
#include "platform/desktop/keychain/libsecret_support.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/desktop/keychain/libsecret_backend.h"

namespace desktop::libsecret {

namespace {

// Cancels the cancellable of each deadline that runs out. It lives as long as the program:
// a thread of its own waits for the earliest deadline.
class Watcher {
 public:
  using Clock = std::chrono::steady_clock;

  static Watcher& Instance() {
    static Watcher* watcher = new Watcher;  // never ends: calls may come until exit
    return *watcher;
  }

  // The id keeps keys unique when two deadlines fall on the same time point. The watcher takes its
  // own reference on the cancellable, which Remove or Run later drops. The thread starts on the
  // first Add. It is woken only when the new deadline is the earliest: with entries due at 5s and
  // 7s, adding 3s wakes it to aim at 3s, while adding 6s does not.
  std::uint64_t Add(Clock::time_point at, GCancellable* cancellable) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t id = ++last_;
    const bool earliest = due_.empty() || at < due_.begin()->first.first;
    due_.emplace(std::make_pair(at, id), static_cast<GCancellable*>(g_object_ref(cancellable)));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    if (earliest) wake_.notify_one();
    return id;
  }

  // Unrefs outside the lock. Once Run has taken the entry, the lookup finds nothing and there is
  // no reference left to drop.
  void Remove(Clock::time_point at, std::uint64_t id) {
    GCancellable* cancellable = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = due_.find(std::make_pair(at, id));
      if (found == due_.end()) return;  // ran out and was cancelled
      cancellable = found->second;
      due_.erase(found);
    }
    g_object_unref(cancellable);
  }

 private:
  Watcher() = default;

  // The lock is released around cancel and unref, so Add and Remove are not held up while a
  // cancellation runs.
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (due_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto first = due_.begin();
      // wait_until can return early, either from a notify or spuriously, so the loop looks at the
      // front entry again, which may have changed.
      if (Clock::now() < first->first.first) {
        wake_.wait_until(lock, first->first.first);
        continue;
      }
      GCancellable* cancellable = first->second;
      due_.erase(first);
      lock.unlock();
      g_cancellable_cancel(cancellable);
      g_object_unref(cancellable);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::pair<Clock::time_point, std::uint64_t>, GCancellable*> due_;
  std::uint64_t last_ = 0;
  std::thread thread_;
};

}  // namespace

// The limit counts from construction: a 2000 ms limit built at time t runs out at t + 2 s.
Deadline::Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
  at_ = Watcher::Clock::now() + limit;
  id_ = Watcher::Instance().Add(at_, cancellable_);
}

// Remove drops the watcher's reference if the entry is still pending; the cancellable is freed
// only after this second unref too.
Deadline::~Deadline() {
  Watcher::Instance().Remove(at_, id_);
  g_object_unref(cancellable_);
}

const SecretSchema* GenericSchema() {
  // s{} zeroes every attribute slot after the third, and libsecret reads the first unnamed slot as
  // the end of the list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = kGenericPasswordSchemaName;
    s.flags = SECRET_SCHEMA_NONE;  // match the schema name: other programs' items stay apart
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"comment", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

const SecretSchema* NetworkSchema() { return SECRET_SCHEMA_COMPAT_NETWORK; }

Attributes NewAttributes() {
  // The table frees keys and values with g_free, so Put hands it g_strdup copies.
  return Attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

void Put(const Attributes& attributes, const char* name, const std::string& value) {
  // Replace, not insert: putting the same name twice keeps only the later value.
  g_hash_table_replace(attributes.get(), g_strdup(name), g_strdup(value.c_str()));
}

Attributes IdentityOf(const std::string& service, const std::string& account) {
  Attributes attributes = NewAttributes();
  Put(attributes, "service", service);
  Put(attributes, "account", account);
  return attributes;
}

Attributes AllOf(const std::string& service, const std::string& account,
                 const std::string& comment) {
  Attributes attributes = IdentityOf(service, account);
  if (!comment.empty()) Put(attributes, "comment", comment);
  return attributes;
}

KeyringStatus StatusOf(const GError* error, const Deadline& deadline) {
  // A call cut short by the deadline fails as G_IO_ERROR_CANCELLED, which would otherwise map to
  // kLocked below.
  if (deadline.Expired()) return KeyringStatus::kTimeout;
  if (error == nullptr) return KeyringStatus::kFailed;
  // Only the deadline cancels; a cancelled call otherwise is a dismissed unlock prompt.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return KeyringStatus::kLocked;
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return KeyringStatus::kLocked;
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
    return KeyringStatus::kNotFound;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)) {
    return KeyringStatus::kAccessRefused;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return KeyringStatus::kTimeout;
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return KeyringStatus::kAccessRefused;
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_NO_REPLY:
        return KeyringStatus::kTimeout;
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return KeyringStatus::kUnavailable;
      default:
        break;
    }
  }
  return KeyringStatus::kFailed;
}

// Any failure other than the deadline running out counts as kUnavailable, whatever the error says.
KeyringStatus Connect(const Deadline& deadline, ServiceRef* service) {
  ErrorHolder e;
  SecretService* raw =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable(), &e.error);
  if (raw == nullptr) {
    return deadline.Expired() ? KeyringStatus::kTimeout : KeyringStatus::kUnavailable;
  }
  service->reset(raw);
  return KeyringStatus::kOk;
}

KeyringStatus Search(SecretService* service, const SecretSchema* schema,
                     const Attributes& attributes, int flags, const Deadline& deadline,
                     ItemList* items) {
  ErrorHolder e;
  // SECRET_SEARCH_ALL is always set, so every matching item comes back; the caller's flags are
  // ORed in on top.
  GList* found = secret_service_search_sync(
      service, schema, attributes.get(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
      deadline.cancellable(), &e.error);
  if (e.error != nullptr) {
    g_list_free_full(found, g_object_unref);
    return StatusOf(e.error, deadline);
  }
  items->reset(found);
  return KeyringStatus::kOk;
}

// status is kOk only if both steps succeed; if Connect fails, Search never runs and items stays
// unset.
ItemSearch::ItemSearch(std::chrono::milliseconds limit, const SecretSchema* schema,
                       const Attributes& attributes, int flags)
    : deadline(limit) {
  status = Connect(deadline, &service);
  if (status == KeyringStatus::kOk) {
    status = Search(service.get(), schema, attributes, flags, deadline, &items);
  }
}

// All items share one deadline, so three items under a 2 s limit get 2 s between them. The loop
// stops at the first error other than kNotFound, and items already deleted stay deleted.
KeyringStatus DeleteAll(const ItemList& items, const Deadline& deadline) {
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    ErrorHolder e;
    if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), deadline.cancellable(),
                                 &e.error)) {
      KeyringStatus status = StatusOf(e.error, deadline);
      if (status != KeyringStatus::kNotFound) return status;  // already gone is fine
    }
  }
  return KeyringStatus::kOk;
}

}  // namespace desktop::libsecret
