#include "platform/desktop/keychain/keyring_inspection.h"

#include "platform/desktop/keychain/libsecret_backend.h"
#include "platform/desktop/keychain/libsecret_support.h"

namespace desktop::testing {

using namespace libsecret;

namespace {

constexpr auto kReadLimit = LibsecretKeyringBackend::kDefaultReadLimit;
constexpr auto kWriteLimit = LibsecretKeyringBackend::kDefaultWriteLimit;

KeyringItem ItemOf(SecretItem* item) {
  KeyringItem result;
  OwnedString label(secret_item_get_label(item));
  result.label = label ? label.get() : "";
  Attributes attributes(secret_item_get_attributes(item));
  if (attributes) {
    GHashTableIter iter;
    gpointer name;
    gpointer value;
    g_hash_table_iter_init(&iter, attributes.get());
    while (g_hash_table_iter_next(&iter, &name, &value)) {
      result.attributes[static_cast<const char*>(name)] = static_cast<const char*>(value);
    }
  }
  if (ValueRef value{secret_item_get_secret(item)}) {
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    if (data != nullptr) result.secret.assign(data, length);
  }
  return result;
}

KeyringStatus Store(const SecretSchema* schema, const Attributes& attributes,
                    const char* collection, const std::string& label, const std::string& password) {
  Deadline deadline(kWriteLimit);
  ServiceRef secrets;
  const KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  ValueRef value(
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
  ErrorHolder e;
  if (!secret_service_store_sync(secrets.get(), schema, attributes.get(), collection, label.c_str(),
                                 value.get(), deadline.cancellable(), &e.error)) {
    return StatusOf(e.error, deadline);
  }
  return KeyringStatus::kOk;
}

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kInternal = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

// One method call on the Secret Service over the session bus that libsecret shares, so
// that a session opened by one call serves the next.
KeyringStatus Call(const char* path, const char* interface, const char* method,
                   GVariant* parameters, VariantRef* reply) {
  Deadline deadline(kWriteLimit);
  ErrorHolder e;
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &e.error));
  if (!bus) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return KeyringStatus::kUnavailable;
  }
  GVariant* result =
      g_dbus_connection_call_sync(bus.get(), kSecrets, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, -1, deadline.cancellable(), &e.error);
  if (result == nullptr) return StatusOf(e.error, deadline);
  if (reply != nullptr) {
    reply->reset(result);
  } else {
    g_variant_unref(result);
  }
  return KeyringStatus::kOk;
}

// A secret carrying `password` in the clear, in a "plain" session of our connection.
KeyringStatus PlainSecret(const std::string& password, GVariant** secret) {
  VariantRef reply;
  const KeyringStatus status =
      Call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
           g_variant_new("(sv)", "plain", g_variant_new_string("")), &reply);
  if (status != KeyringStatus::kOk) return status;
  const gchar* session = nullptr;
  GVariant* output = nullptr;
  g_variant_get(reply.get(), "(v&o)", &output, &session);
  g_variant_unref(output);
  GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* value =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1);
  *secret = g_variant_new("(o@ay@ays)", session, none, value, "text/plain");
  return KeyringStatus::kOk;
}

}  // namespace

std::string KeyringItem::Attribute(const std::string& name) const {
  const auto found = attributes.find(name);
  return found == attributes.end() ? "" : found->second;
}

KeyringStatus ListGenericItems(const std::string& service, const std::string& account,
                               std::vector<KeyringItem>* items) {
  items->clear();
  const ItemSearch search(kReadLimit, GenericSchema(), IdentityOf(service, account),
                          SECRET_SEARCH_LOAD_SECRETS);
  if (search.status != KeyringStatus::kOk) return search.status;
  for (GList* node = search.items.get(); node != nullptr; node = node->next) {
    items->push_back(ItemOf(static_cast<SecretItem*>(node->data)));
  }
  return KeyringStatus::kOk;
}

KeyringStatus AddGenericItem(KeyringCollection collection, const std::string& service,
                             const std::string& account, const std::string& password,
                             const GenericPasswordInfo& info) {
  const char* alias = collection == KeyringCollection::kSession ? SECRET_COLLECTION_SESSION
                                                                : SECRET_COLLECTION_DEFAULT;
  return Store(GenericSchema(), AllOf(service, account, info.comment), alias, info.label, password);
}

KeyringStatus AddGenericItemTo(const std::string& collection, const std::string& service,
                               const std::string& account, const std::string& password,
                               const GenericPasswordInfo& info) {
  return Store(GenericSchema(), AllOf(service, account, info.comment), collection.c_str(),
               info.label, password);
}

KeyringStatus CreateCollection(const std::string& label, const std::string& password,
                               std::string* path) {
  GVariant* secret = nullptr;
  KeyringStatus status = PlainSecret(password, &secret);
  if (status != KeyringStatus::kOk) return status;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                        g_variant_new_string(label.c_str()));
  VariantRef reply;
  status = Call(kServicePath, kInternal, "CreateWithMasterPassword",
                g_variant_new("(a{sv}@(oayays))", &properties, secret), &reply);
  if (status != KeyringStatus::kOk) return status;
  const gchar* made = nullptr;
  g_variant_get(reply.get(), "(&o)", &made);
  *path = made;
  return KeyringStatus::kOk;
}

KeyringStatus LockCollection(const std::string& path) {
  const gchar* paths[] = {path.c_str(), nullptr};
  return Call(kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
              nullptr);
}

KeyringStatus UnlockCollection(const std::string& path, const std::string& password) {
  GVariant* secret = nullptr;
  const KeyringStatus status = PlainSecret(password, &secret);
  if (status != KeyringStatus::kOk) return status;
  return Call(kServicePath, kInternal, "UnlockWithMasterPassword",
              g_variant_new("(o@(oayays))", path.c_str(), secret), nullptr);
}

KeyringStatus DeleteCollection(const std::string& path) {
  return Call(path.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr, nullptr);
}

KeyringStatus AddInternetPassword(const InternetPasswordKey& key, const std::string& password) {
  Attributes attributes = NewAttributes();
  Put(attributes, "user", key.account);
  Put(attributes, "server", key.server);
  Put(attributes, "protocol", key.protocol);
  Put(attributes, "port", std::to_string(key.port));
  return Store(NetworkSchema(), attributes, SECRET_COLLECTION_DEFAULT, "network", password);
}

KeyringStatus DeleteInternetPasswords(const std::string& server) {
  Attributes attributes = NewAttributes();
  Put(attributes, "server", server);
  const ItemSearch search(kWriteLimit, NetworkSchema(), attributes, SECRET_SEARCH_UNLOCK);
  if (search.status != KeyringStatus::kOk) return search.status;
  return DeleteAll(search.items, search.deadline);
}

}  // namespace desktop::testing
