#include "platform/desktop/keychain/libsecret_backend.h"

#include <string>

#include "platform/desktop/keychain/libsecret_support.h"

namespace desktop {

using namespace libsecret;

namespace {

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

}  // namespace

LibsecretKeyringBackend::LibsecretKeyringBackend(std::chrono::milliseconds read_limit,
                                                 std::chrono::milliseconds write_limit)
    : read_limit_(read_limit), write_limit_(write_limit) {}

KeyringStatus LibsecretKeyringBackend::FindGeneric(const std::string& service,
                                                   const std::string& account,
                                                   GenericPasswordInfo* info) {
  const ItemSearch search(read_limit_, GenericSchema(), IdentityOf(service, account), 0);
  if (search.status != KeyringStatus::kOk) return search.status;
  if (!search.items) return KeyringStatus::kNotFound;
  auto* item = static_cast<SecretItem*>(search.items.get()->data);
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
  const ItemSearch search(read_limit_, GenericSchema(), IdentityOf(service, account),
                          SECRET_SEARCH_LOAD_SECRETS);
  if (search.status != KeyringStatus::kOk) return search.status;
  return FirstSecret(search.items, password);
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
  const ItemSearch search(write_limit_, GenericSchema(), IdentityOf(service, account),
                          SECRET_SEARCH_UNLOCK);
  if (search.status != KeyringStatus::kOk) return search.status;
  if (!search.items) return KeyringStatus::kNotFound;
  const Deadline& deadline = search.deadline;
  Attributes attributes = AllOf(service, account, info.comment);
  for (GList* node = search.items.get(); node != nullptr; node = node->next) {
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
  const ItemSearch search(write_limit_, GenericSchema(), IdentityOf(service, account),
                          SECRET_SEARCH_UNLOCK);
  if (search.status != KeyringStatus::kOk) return search.status;
  if (!search.items) return KeyringStatus::kNotFound;
  return DeleteAll(search.items, search.deadline);
}

KeyringStatus LibsecretKeyringBackend::ReadInternet(const InternetPasswordKey& key,
                                                    std::string* password) {
  Attributes attributes = NewAttributes();
  Put(attributes, "user", key.account);
  Put(attributes, "server", key.server);
  if (!key.protocol.empty()) Put(attributes, "protocol", key.protocol);
  if (key.port != 0) Put(attributes, "port", std::to_string(key.port));
  const ItemSearch search(read_limit_, NetworkSchema(), attributes, SECRET_SEARCH_LOAD_SECRETS);
  if (search.status != KeyringStatus::kOk) return search.status;
  return FirstSecret(search.items, password);
}

}  // namespace desktop
