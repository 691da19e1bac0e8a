#include "platform/desktop/keychain/libsecret_backend.h"

#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/keychain/libsecret_support.h"

namespace desktop {

using namespace libsecret;

namespace {

using NoteAnswer = std::function<void(const Deadline&)>;

// The default collection, or none when there is none yet.
KeyringStatus FindDefaultCollection(SecretService* service, const Deadline& answer,
                                    CollectionRef* collection) {
  ErrorHolder e;
  collection->reset(secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, answer.cancellable(), &e.error));
  if (e.error != nullptr) return StatusOf(e.error, answer);
  return KeyringStatus::kOk;
}

// Makes the default collection ready for a new item: made when there is none (as the
// service's own store does), and unlocked. Either may ask the person.
KeyringStatus PrepareDefaultCollection(SecretService* service, const Deadline& prompt,
                                       CollectionRef* collection) {
  ErrorHolder e;
  if (!*collection) {
    collection->reset(secret_collection_create_sync(
        service, "Default keyring", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE,
        prompt.cancellable(), &e.error));
    if (!*collection) return StatusOf(e.error, prompt);
  }
  if (!secret_collection_get_locked(collection->get())) return KeyringStatus::kOk;
  GList objects{collection->get(), nullptr, nullptr};
  const gint unlocked =
      secret_service_unlock_sync(service, &objects, prompt.cancellable(), nullptr, &e.error);
  if (e.error != nullptr) return StatusOf(e.error, prompt);
  return unlocked > 0 ? KeyringStatus::kOk : KeyringStatus::kLocked;
}

bool AnyLocked(const ItemList& items) {
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) return true;
  }
  return false;
}

// The generic items of service and account in every collection, unlocked: a search
// within the answer limit and, only when some are locked, an unlocking search that may
// ask the person.
KeyringStatus SearchUnlocked(SecretService* service, const Attributes& identity,
                             std::chrono::milliseconds answer_limit,
                             std::chrono::milliseconds prompt_limit, const NoteAnswer& noted,
                             ItemList* items) {
  {
    Deadline answer(answer_limit);
    const KeyringStatus status = Search(service, GenericSchema(), identity, 0, answer, items);
    noted(answer);
    if (status != KeyringStatus::kOk || !AnyLocked(*items)) return status;
  }
  Deadline prompt(prompt_limit);
  return Search(service, GenericSchema(), identity, SECRET_SEARCH_UNLOCK, prompt, items);
}

// The service, connected within the answer limit, and the unlocked generic items of
// service and account in it (see SearchUnlocked).
KeyringStatus ConnectAndSearchUnlocked(const Attributes& identity,
                                       std::chrono::milliseconds answer_limit,
                                       std::chrono::milliseconds prompt_limit,
                                       const NoteAnswer& noted, ServiceRef* secrets,
                                       ItemList* items) {
  {
    Deadline answer(answer_limit);
    const KeyringStatus status = Connect(answer, secrets);
    noted(answer);
    if (status != KeyringStatus::kOk) return status;
  }
  return SearchUnlocked(secrets->get(), identity, answer_limit, prompt_limit, noted, items);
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

// ---- single calls by object path, for writes that need no more

struct PathsFree {
  void operator()(gchar** paths) const { g_strfreev(paths); }
};
using Paths = std::unique_ptr<gchar*, PathsFree>;

std::size_t CountOf(const Paths& paths) { return paths ? g_strv_length(paths.get()) : 0; }

// The object paths of the generic items of service and account: one call. Without the
// schema, the items of any schema with these attributes.
KeyringStatus SearchPaths(SecretService* service, const Attributes& identity,
                          const Deadline& answer, Paths* unlocked, Paths* locked,
                          const SecretSchema* schema = GenericSchema()) {
  ErrorHolder e;
  gchar** open = nullptr;
  gchar** closed = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(service, schema, identity.get(),
                                                 answer.cancellable(), &open, &closed, &e.error)) {
    g_strfreev(open);
    g_strfreev(closed);
    return StatusOf(e.error, answer);
  }
  unlocked->reset(open);
  locked->reset(closed);
  return KeyringStatus::kOk;
}

// One method call on the Secret Service, over the connection libsecret holds.
KeyringStatus CallService(SecretService* service, const char* path, const char* interface,
                          const char* method, GVariant* parameters, const Deadline& answer,
                          GVariant** reply = nullptr) {
  GDBusProxy* proxy = G_DBUS_PROXY(service);
  ErrorHolder e;
  GVariant* result = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), path, interface, method,
      parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, answer.cancellable(), &e.error);
  if (result == nullptr) return StatusOf(e.error, answer);
  if (reply != nullptr) {
    *reply = result;
  } else {
    g_variant_unref(result);
  }
  return KeyringStatus::kOk;
}

// The attributes of a generic item, as libsecret writes them for the schema.
GVariant* AttributesOf(const std::string& service, const std::string& account,
                       const std::string& comment) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&builder, "{ss}", "service", service.c_str());
  g_variant_builder_add(&builder, "{ss}", "account", account.c_str());
  if (!comment.empty()) g_variant_builder_add(&builder, "{ss}", "comment", comment.c_str());
  g_variant_builder_add(&builder, "{ss}", "xdg:schema", kGenericPasswordSchemaName);
  return g_variant_builder_end(&builder);
}

// The password encoded for the session libsecret opened.
GVariant* SecretOf(SecretService* service, const std::string& password) {
  ValueRef value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  return secret_service_encode_dbus_secret(service, value.get());
}

constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

KeyringStatus SetSecret(SecretService* service, const char* item, const std::string& password,
                        const Deadline& answer) {
  return CallService(service, item, kItemInterface, "SetSecret",
                     g_variant_new("(@(oayays))", SecretOf(service, password)), answer);
}

KeyringStatus SetLabelAndComment(SecretService* service, const char* item,
                                 const std::string& service_name, const std::string& account,
                                 const GenericPasswordInfo& info, const Deadline& answer) {
  KeyringStatus status = CallService(
      service, item, kProperties, "Set",
      g_variant_new("(ssv)", kItemInterface, "Label", g_variant_new_string(info.label.c_str())),
      answer);
  if (status != KeyringStatus::kOk) return status;
  return CallService(service, item, kProperties, "Set",
                     g_variant_new("(ssv)", kItemInterface, "Attributes",
                                   AttributesOf(service_name, account, info.comment)),
                     answer);
}

// The label and comment of the item at `item`: one call. Nothing when it fails.
std::optional<GenericPasswordInfo> LabelAndComment(SecretService* service, const char* item,
                                                   const Deadline& answer) {
  GVariant* reply = nullptr;
  if (CallService(service, item, kProperties, "GetAll", g_variant_new("(s)", kItemInterface),
                  answer, &reply) != KeyringStatus::kOk) {
    return std::nullopt;
  }
  GVariant* properties = g_variant_get_child_value(reply, 0);
  const gchar* label = nullptr;
  GVariant* attributes = nullptr;
  std::optional<GenericPasswordInfo> info;
  if (g_variant_lookup(properties, "Label", "&s", &label) &&
      g_variant_lookup(properties, "Attributes", "@a{ss}", &attributes)) {
    const gchar* comment = nullptr;
    info = GenericPasswordInfo{label, ""};
    if (g_variant_lookup(attributes, "comment", "&s", &comment)) info->comment = comment;
  }
  if (attributes != nullptr) g_variant_unref(attributes);
  g_variant_unref(properties);
  g_variant_unref(reply);
  return info;
}

// Connects, then finds the object paths of the generic items of service and account.
KeyringStatus FindGenericPaths(const std::string& service, const std::string& account,
                               const Deadline& answer, ServiceRef* secrets, Paths* unlocked,
                               Paths* locked) {
  const KeyringStatus status = Connect(answer, secrets);
  if (status != KeyringStatus::kOk) return status;
  return SearchPaths(secrets->get(), IdentityOf(service, account), answer, unlocked, locked);
}

// What a search that found no unlocked item tells: kLocked when locked ones are there.
KeyringStatus NoneUnlocked(const Paths& locked) {
  return CountOf(locked) > 0 ? KeyringStatus::kLocked : KeyringStatus::kNotFound;
}

// Whether a search by schema that found nothing missed a locked item. gnome-keyring reads a
// locked collection again whenever it finds its file changed, and then knows its items
// only by hashed attributes, without their schema, until it is unlocked: the search by
// schema misses them. So kLocked when a locked item of service and account is there
// whatever its schema, kNotFound when none is. Unlocked items found so are other
// programs': their schema shows, and it is not ours.
KeyringStatus NoneFound(SecretService* service, const Attributes& identity,
                        const Deadline& answer) {
  Paths unlocked, locked;
  const KeyringStatus status = SearchPaths(service, identity, answer, &unlocked, &locked, nullptr);
  return status == KeyringStatus::kOk ? NoneUnlocked(locked) : status;
}

// A new item in the default collection, when that is there and open: one call. kLocked
// when the collection waits to be unlocked (no prompt is shown here), kNotFound when there
// is no default collection.
KeyringStatus CreateInDefault(SecretService* service, const std::string& service_name,
                              const std::string& account, const std::string& password,
                              const GenericPasswordInfo& info, const Deadline& answer) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                        g_variant_new_string(info.label.c_str()));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                        AttributesOf(service_name, account, info.comment));
  GVariant* reply = nullptr;
  const std::string collection =
      std::string("/org/freedesktop/secrets/aliases/") + SECRET_COLLECTION_DEFAULT;
  KeyringStatus status = CallService(
      service, collection.c_str(), "org.freedesktop.Secret.Collection", "CreateItem",
      g_variant_new("(a{sv}@(oayays)b)", &properties, SecretOf(service, password), FALSE), answer,
      &reply);
  if (status != KeyringStatus::kOk) return status;
  const gchar* item = nullptr;
  const gchar* prompt = nullptr;
  g_variant_get(reply, "(&o&o)", &item, &prompt);
  if (g_strcmp0(prompt, "/") != 0) {
    // Made only after an unlock: the full way asks for it.
    CallService(service, prompt, "org.freedesktop.Secret.Prompt", "Dismiss", nullptr, answer);
    status = KeyringStatus::kLocked;
  }
  g_variant_unref(reply);
  return status;
}

}  // namespace

LibsecretKeyringBackend::LibsecretKeyringBackend(std::chrono::milliseconds answer_limit,
                                                 std::chrono::milliseconds prompt_limit,
                                                 std::chrono::milliseconds probe_interval)
    : answer_limit_(answer_limit), prompt_limit_(prompt_limit), probe_interval_(probe_interval) {}

LibsecretKeyringBackend::~LibsecretKeyringBackend() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

void LibsecretKeyringBackend::Noted(const Deadline& answer) {
  if (!answer.Expired()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (silent_ || stopping_) return;
  silent_ = true;
  if (watcher_.joinable()) watcher_.join();  // the probe of an earlier silence, ended
  watcher_ = std::thread([this] { Watch(); });
}

void LibsecretKeyringBackend::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, probe_interval_, [this] { return stopping_; })) {
    lock.unlock();
    // Any answer, even "no such item" or "no keyring", shows it is no longer hanging.
    const bool answered =
        ItemSearch(answer_limit_, GenericSchema(), IdentityOf("", ""), 0).status !=
        KeyringStatus::kTimeout;
    lock.lock();
    if (answered) {
      silent_ = false;
      return;
    }
  }
}

KeyringStatus LibsecretKeyringBackend::FindGeneric(const std::string& service,
                                                   const std::string& account,
                                                   GenericPasswordInfo* info) {
  if (silent_) return KeyringStatus::kTimeout;
  const ItemSearch search(answer_limit_, GenericSchema(), IdentityOf(service, account), 0);
  Noted(search.deadline);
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
  return Read(service, account, password, nullptr);
}

KeyringStatus LibsecretKeyringBackend::ReadGenericAndInfo(
    const std::string& service, const std::string& account, std::string* password,
    std::optional<GenericPasswordInfo>* info) {
  info->reset();
  return Read(service, account, password, info);
}

KeyringStatus LibsecretKeyringBackend::Read(const std::string& service, const std::string& account,
                                            std::string* password,
                                            std::optional<GenericPasswordInfo>* info) {
  if (silent_) return KeyringStatus::kTimeout;
  // Two calls: the search, and the secrets of the unlocked items found; or, when the
  // search found none at all, the search for locked items that it missed. With `info`, a
  // third for the label and comment of the item read.
  Deadline answer(answer_limit_);
  ServiceRef secrets;
  Paths unlocked, locked;
  KeyringStatus status = FindGenericPaths(service, account, answer, &secrets, &unlocked, &locked);
  if (status == KeyringStatus::kOk && CountOf(unlocked) == 0) status = NoneUnlocked(locked);
  if (status == KeyringStatus::kNotFound) {
    status = NoneFound(secrets.get(), IdentityOf(service, account), answer);
  }
  if (status == KeyringStatus::kOk) {
    ErrorHolder e;
    std::unique_ptr<GHashTable, HashTableUnref> values(
        secret_service_get_secrets_for_dbus_paths_sync(secrets.get(),
                                                       const_cast<const gchar**>(unlocked.get()),
                                                       answer.cancellable(), &e.error));
    if (!values) {
      status = StatusOf(e.error, answer);
    } else {
      // The first unlocked item whose secret came, as the items were found.
      status = KeyringStatus::kLocked;
      for (gchar** path = unlocked.get(); *path != nullptr; ++path) {
        auto* value = static_cast<SecretValue*>(g_hash_table_lookup(values.get(), *path));
        if (value == nullptr) continue;
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        WipeString(*password);
        password->assign(data != nullptr ? data : "", data != nullptr ? length : 0);
        status = KeyringStatus::kOk;
        if (info != nullptr) *info = LabelAndComment(secrets.get(), *path, answer);
        break;
      }
    }
  }
  Noted(answer);
  return status;
}

KeyringStatus LibsecretKeyringBackend::StoreGeneric(const std::string& service,
                                                    const std::string& account,
                                                    const std::string& password,
                                                    const GenericPasswordInfo& info) {
  if (silent_) return KeyringStatus::kTimeout;
  const NoteAnswer noted = [this](const Deadline& answer) { Noted(answer); };
  ServiceRef secrets;
  CollectionRef collection;
  {
    Deadline answer(answer_limit_);
    KeyringStatus status = Connect(answer, &secrets);
    if (status == KeyringStatus::kOk)
      status = FindDefaultCollection(secrets.get(), answer, &collection);
    noted(answer);
    if (status != KeyringStatus::kOk) return status;
  }
  if (!collection || secret_collection_get_locked(collection.get())) {
    Deadline prompt(prompt_limit_);
    const KeyringStatus status = PrepareDefaultCollection(secrets.get(), prompt, &collection);
    if (status != KeyringStatus::kOk) return status;
  }

  // A new item beside the old ones, never in their place: should the keyring refuse it,
  // the password stored before is still there.
  ValueRef value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  ItemRef fresh;
  {
    Deadline answer(answer_limit_);
    ErrorHolder e;
    fresh.reset(secret_item_create_sync(
        collection.get(), GenericSchema(), AllOf(service, account, info.comment).get(),
        info.label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE, answer.cancellable(), &e.error));
    noted(answer);
    if (!fresh) return StatusOf(e.error, answer);
  }
  const std::string fresh_path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(fresh.get()));

  // Only now the older items of service and account go, whatever their comment or
  // collection, so that one item is left.
  ItemList items;
  KeyringStatus status = SearchUnlocked(secrets.get(), IdentityOf(service, account), answer_limit_,
                                        prompt_limit_, noted, &items);
  bool removed_any = false;
  {
    Deadline answer(answer_limit_);
    for (GList* node = items.get(); status == KeyringStatus::kOk && node != nullptr;
         node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (fresh_path == g_dbus_proxy_get_object_path(G_DBUS_PROXY(item))) continue;
      ErrorHolder e;
      if (secret_item_delete_sync(item, answer.cancellable(), &e.error)) {
        removed_any = true;
      } else if (KeyringStatus failed = StatusOf(e.error, answer);
                 failed != KeyringStatus::kNotFound) {  // already gone is fine
        status = failed;
      }
    }
    noted(answer);
  }
  if (status != KeyringStatus::kOk && !removed_any && !silent_) {
    // Nothing old was touched: take the new item back, so the save fails as a whole and
    // the old password is the one that reads. Once an old item is gone, the new one stays.
    Deadline undo(answer_limit_);
    ErrorHolder e;
    secret_item_delete_sync(fresh.get(), undo.cancellable(), &e.error);
  }
  return status;
}

KeyringStatus LibsecretKeyringBackend::UpdateGeneric(const std::string& service,
                                                     const std::string& account,
                                                     const GenericPasswordInfo& info) {
  if (silent_) return KeyringStatus::kTimeout;
  const NoteAnswer noted = [this](const Deadline& answer) { Noted(answer); };
  ServiceRef secrets;
  ItemList items;
  const KeyringStatus status = ConnectAndSearchUnlocked(IdentityOf(service, account), answer_limit_,
                                                        prompt_limit_, noted, &secrets, &items);
  if (status != KeyringStatus::kOk) return status;
  if (!items) return KeyringStatus::kNotFound;
  Deadline answer(answer_limit_);
  Attributes attributes = AllOf(service, account, info.comment);
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    ErrorHolder e;
    if (!secret_item_set_label_sync(item, info.label.c_str(), answer.cancellable(), &e.error) ||
        !secret_item_set_attributes_sync(item, GenericSchema(), attributes.get(),
                                         answer.cancellable(), &e.error)) {
      noted(answer);
      return StatusOf(e.error, answer);
    }
  }
  return KeyringStatus::kOk;
}

KeyringStatus LibsecretKeyringBackend::WriteGeneric(const std::string& service,
                                                    const std::string& account,
                                                    const std::string* password,
                                                    const GenericPasswordInfo& info, bool relabel) {
  if (silent_) return KeyringStatus::kTimeout;
  ServiceRef secrets;
  Paths unlocked, locked;
  {
    Deadline answer(answer_limit_);
    const KeyringStatus status =
        FindGenericPaths(service, account, answer, &secrets, &unlocked, &locked);
    Noted(answer);
    if (status != KeyringStatus::kOk) return status;
  }
  if (CountOf(locked) == 0 && CountOf(unlocked) <= 1) {
    const char* item = CountOf(unlocked) == 1 ? unlocked.get()[0] : nullptr;
    if (item == nullptr && password == nullptr) return KeyringStatus::kNotFound;
    Deadline answer(answer_limit_);
    KeyringStatus status = KeyringStatus::kOk;
    if (item == nullptr) {
      status = CreateInDefault(secrets.get(), service, account, *password, info, answer);
    } else {
      if (password != nullptr) status = SetSecret(secrets.get(), item, *password, answer);
      if (status == KeyringStatus::kOk && relabel)
        status = SetLabelAndComment(secrets.get(), item, service, account, info, answer);
    }
    Noted(answer);
    if (status == KeyringStatus::kOk || status == KeyringStatus::kTimeout) return status;
  }
  // Several items, locked ones, or a call the single calls could not make (a collection
  // to unlock or make): the full way.
  return KeyringBackend::WriteGeneric(service, account, password, info, relabel);
}

KeyringStatus LibsecretKeyringBackend::DeleteGeneric(const std::string& service,
                                                     const std::string& account) {
  if (silent_) return KeyringStatus::kTimeout;
  const NoteAnswer noted = [this](const Deadline& answer) { Noted(answer); };
  ServiceRef secrets;
  ItemList items;
  const KeyringStatus status = ConnectAndSearchUnlocked(IdentityOf(service, account), answer_limit_,
                                                        prompt_limit_, noted, &secrets, &items);
  if (status != KeyringStatus::kOk) return status;
  if (!items) return KeyringStatus::kNotFound;
  Deadline answer(answer_limit_);
  const KeyringStatus deleted = DeleteAll(items, answer);
  noted(answer);
  return deleted;
}

KeyringStatus LibsecretKeyringBackend::RemoveReadableGeneric(const std::string& service,
                                                             const std::string& account) {
  if (silent_) return KeyringStatus::kTimeout;
  Deadline answer(answer_limit_);
  ServiceRef secrets;
  Paths unlocked, locked;
  KeyringStatus status = FindGenericPaths(service, account, answer, &secrets, &unlocked, &locked);
  if (status == KeyringStatus::kOk && CountOf(unlocked) == 0) status = NoneUnlocked(locked);
  if (status != KeyringStatus::kOk || CountOf(locked) > 0) {
    Noted(answer);
    // Locked ones beside a readable one: the full way, which may ask to unlock them.
    return status == KeyringStatus::kOk ? DeleteGeneric(service, account) : status;
  }
  for (gchar** path = unlocked.get(); *path != nullptr && status == KeyringStatus::kOk; ++path) {
    ErrorHolder e;
    if (!secret_service_delete_item_dbus_path_sync(secrets.get(), *path, answer.cancellable(),
                                                   &e.error)) {
      const KeyringStatus failed = StatusOf(e.error, answer);
      if (failed != KeyringStatus::kNotFound) status = failed;  // already gone is fine
    }
  }
  Noted(answer);
  return status;
}

KeyringStatus LibsecretKeyringBackend::ReadInternet(const InternetPasswordKey& key,
                                                    std::string* password) {
  if (silent_) return KeyringStatus::kTimeout;
  Attributes attributes = NewAttributes();
  Put(attributes, "user", key.account);
  Put(attributes, "server", key.server);
  if (!key.protocol.empty()) Put(attributes, "protocol", key.protocol);
  if (key.port != 0) Put(attributes, "port", std::to_string(key.port));
  const ItemSearch search(answer_limit_, NetworkSchema(), attributes, SECRET_SEARCH_LOAD_SECRETS);
  Noted(search.deadline);
  if (search.status != KeyringStatus::kOk) return search.status;
  return FirstSecret(search.items, password);
}

}  // namespace desktop
