#include "platform/desktop/keychain/libsecret_backend.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace desktop {
namespace {

// Cancels the calls made with its cancellable once the limit has passed, so a hung
// keyring daemon or an unanswered unlock prompt cannot block the program for long.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : cancellable_(g_cancellable_new()), timer_([this, limit] { Watch(limit); }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    timer_.join();
    g_object_unref(cancellable_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool Expired() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  void Watch(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
      g_cancellable_cancel(cancellable_);
    }
  }

  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread timer_;  // last: starts once everything above exists
};

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
};

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServiceRef = std::unique_ptr<SecretService, ObjectUnref>;
using CollectionRef = std::unique_ptr<SecretCollection, ObjectUnref>;
using ItemRef = std::unique_ptr<SecretItem, ObjectUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValueRef = std::unique_ptr<SecretValue, ValueUnref>;

struct StringFree {
  void operator()(gchar* text) const { g_free(text); }
};
using OwnedString = std::unique_ptr<gchar, StringFree>;

const SecretSchema* GenericSchema() {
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
  return Attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
}

void Put(const Attributes& attributes, const char* name, const std::string& value) {
  g_hash_table_replace(attributes.get(), g_strdup(name), g_strdup(value.c_str()));
}

// Only service and account identify a generic item.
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

// Connects to the Secret Service; any failure to reach it means no keyring.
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

// The default collection, made when there is none (as the service's own store does),
// and unlocked; unlocking may ask the user once.
KeyringStatus DefaultCollection(SecretService* service, const Deadline& deadline,
                                CollectionRef* collection) {
  ErrorHolder e;
  collection->reset(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                     SECRET_COLLECTION_NONE, deadline.cancellable(),
                                                     &e.error));
  if (e.error != nullptr) return StatusOf(e.error, deadline);
  if (!*collection) {
    collection->reset(secret_collection_create_sync(
        service, "Default keyring", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE,
        deadline.cancellable(), &e.error));
    if (!*collection) return StatusOf(e.error, deadline);
  }
  if (!secret_collection_get_locked(collection->get())) return KeyringStatus::kOk;
  GList objects{collection->get(), nullptr, nullptr};
  const gint unlocked =
      secret_service_unlock_sync(service, &objects, deadline.cancellable(), nullptr, &e.error);
  if (e.error != nullptr) return StatusOf(e.error, deadline);
  return unlocked > 0 ? KeyringStatus::kOk : KeyringStatus::kLocked;
}

KeyringStatus Search(SecretService* service, const SecretSchema* schema,
                     const Attributes& attributes, int flags, const Deadline& deadline,
                     ItemList* items) {
  ErrorHolder e;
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

// The secret of the first unlocked item whose secret was loaded.
KeyringStatus FirstSecret(const ItemList& items, std::string* password) {
  if (!items) return KeyringStatus::kNotFound;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (secret_item_get_locked(item)) continue;
    ValueRef value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    WipeString(*password);
    password->assign(data != nullptr ? data : "", data != nullptr ? length : 0);
    return KeyringStatus::kOk;
  }
  return KeyringStatus::kLocked;
}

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

}  // namespace

LibsecretKeyringBackend::LibsecretKeyringBackend(std::chrono::milliseconds read_limit,
                                                 std::chrono::milliseconds write_limit)
    : read_limit_(read_limit), write_limit_(write_limit) {}

KeyringStatus LibsecretKeyringBackend::FindGeneric(const std::string& service,
                                                   const std::string& account,
                                                   GenericPasswordInfo* info) {
  Deadline deadline(read_limit_);
  ServiceRef secrets;
  KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  ItemList items;
  status =
      Search(secrets.get(), GenericSchema(), IdentityOf(service, account), 0, deadline, &items);
  if (status != KeyringStatus::kOk) return status;
  if (!items) return KeyringStatus::kNotFound;
  auto* item = static_cast<SecretItem*>(items.get()->data);
  if (info != nullptr) {
    OwnedString label(secret_item_get_label(item));
    info->label = label ? label.get() : "";
    Attributes attributes(secret_item_get_attributes(item));
    const auto* comment =
        attributes ? static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), "comment"))
                   : nullptr;
    info->comment = comment != nullptr ? comment : "";
  }
  return KeyringStatus::kOk;
}

KeyringStatus LibsecretKeyringBackend::ReadGeneric(const std::string& service,
                                                   const std::string& account,
                                                   std::string* password) {
  Deadline deadline(read_limit_);
  ServiceRef secrets;
  KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  ItemList items;
  status = Search(secrets.get(), GenericSchema(), IdentityOf(service, account),
                  SECRET_SEARCH_LOAD_SECRETS, deadline, &items);
  if (status != KeyringStatus::kOk) return status;
  return FirstSecret(items, password);
}

KeyringStatus LibsecretKeyringBackend::StoreGeneric(const std::string& service,
                                                    const std::string& account,
                                                    const std::string& password,
                                                    const GenericPasswordInfo& info) {
  Deadline deadline(write_limit_);
  ServiceRef secrets;
  KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  CollectionRef collection;
  status = DefaultCollection(secrets.get(), deadline, &collection);
  if (status != KeyringStatus::kOk) return status;

  // A new item beside the old ones, never in their place: should the keyring refuse it,
  // the password stored before is still there.
  ValueRef value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  ItemRef fresh;
  {
    ErrorHolder e;
    fresh.reset(secret_item_create_sync(collection.get(), GenericSchema(),
                                        AllOf(service, account, info.comment).get(),
                                        info.label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE,
                                        deadline.cancellable(), &e.error));
    if (!fresh) return StatusOf(e.error, deadline);
  }
  const std::string fresh_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(fresh.get()));

  // Only now the older items of service and account go, whatever their comment or
  // collection, so that one item is left.
  ItemList items;
  status = Search(secrets.get(), GenericSchema(), IdentityOf(service, account),
                  SECRET_SEARCH_UNLOCK, deadline, &items);
  bool removed_any = false;
  for (GList* node = items.get(); status == KeyringStatus::kOk && node != nullptr;
       node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    if (fresh_path == g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))) continue;
    ErrorHolder e;
    if (secret_item_delete_sync(item, deadline.cancellable(), &e.error)) {
      removed_any = true;
    } else if (KeyringStatus failed = StatusOf(e.error, deadline);
               failed != KeyringStatus::kNotFound) {  // already gone is fine
      status = failed;
    }
  }
  if (status != KeyringStatus::kOk && !removed_any) {
    // Nothing old was touched: take the new item back, so the save fails as a whole and
    // the old password is the one that reads. Once an old item is gone, the new one stays.
    Deadline undo(read_limit_);
    ErrorHolder e;
    secret_item_delete_sync(fresh.get(), undo.cancellable(), &e.error);
  }
  return status;
}

KeyringStatus LibsecretKeyringBackend::UpdateGeneric(const std::string& service,
                                                     const std::string& account,
                                                     const GenericPasswordInfo& info) {
  Deadline deadline(write_limit_);
  ServiceRef secrets;
  KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  ItemList items;
  status = Search(secrets.get(), GenericSchema(), IdentityOf(service, account),
                  SECRET_SEARCH_UNLOCK, deadline, &items);
  if (status != KeyringStatus::kOk) return status;
  if (!items) return KeyringStatus::kNotFound;
  Attributes attributes = AllOf(service, account, info.comment);
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    ErrorHolder e;
    if (!secret_item_set_label_sync(item, info.label.c_str(), deadline.cancellable(), &e.error) ||
        !secret_item_set_attributes_sync(item, GenericSchema(), attributes.get(),
                                         deadline.cancellable(), &e.error)) {
      return StatusOf(e.error, deadline);
    }
  }
  return KeyringStatus::kOk;
}

KeyringStatus LibsecretKeyringBackend::DeleteGeneric(const std::string& service,
                                                     const std::string& account) {
  Deadline deadline(write_limit_);
  ServiceRef secrets;
  KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  ItemList items;
  status = Search(secrets.get(), GenericSchema(), IdentityOf(service, account),
                  SECRET_SEARCH_UNLOCK, deadline, &items);
  if (status != KeyringStatus::kOk) return status;
  if (!items) return KeyringStatus::kNotFound;
  return DeleteAll(items, deadline);
}

KeyringStatus LibsecretKeyringBackend::ReadInternet(const InternetPasswordKey& key,
                                                    std::string* password) {
  Deadline deadline(read_limit_);
  ServiceRef secrets;
  KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  Attributes attributes = NewAttributes();
  Put(attributes, "user", key.account);
  Put(attributes, "server", key.server);
  if (!key.protocol.empty()) Put(attributes, "protocol", key.protocol);
  if (key.port != 0) Put(attributes, "port", std::to_string(key.port));
  ItemList items;
  status = Search(secrets.get(), NetworkSchema(), attributes, SECRET_SEARCH_LOAD_SECRETS, deadline,
                  &items);
  if (status != KeyringStatus::kOk) return status;
  return FirstSecret(items, password);
}

}  // namespace desktop
