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
