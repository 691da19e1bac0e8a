/*
 * Test helpers that read and place Secret Service items the way other programs do. They go through
 * libsecret's helpers (Connect, Store, ItemSearch) or through raw D-Bus calls on one shared
 * session connection, which reach gnome-keyring's internal interface to make and unlock
 * collections with a master password and no prompt. PlainSecret must open its session on that same
 * connection Call uses, because a session dies with its connection. SilentSecretService takes the
 * service's name on a connection of its own and swallows calls in a filter. SecretServiceCalls
 * turns a second connection into a bus monitor and uses a Ping of its own as a fence in Take.
 */
#include "platform/desktop/keychain/keyring_inspection.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/desktop/keychain/libsecret_backend.h"
#include "platform/desktop/keychain/libsecret_support.h"

namespace desktop::testing {

using namespace libsecret;

namespace {

// Generous: tests look at the keyring from outside, where no window waits.
constexpr auto kReadLimit = LibsecretKeyringBackend::kDefaultPromptLimit;
constexpr auto kWriteLimit = LibsecretKeyringBackend::kDefaultPromptLimit;

// Copies the label, every attribute the item has and its secret. The secret stays empty when
// secret_item_get_secret gives nothing, for example when the search did not load secrets.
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
  // The secret is copied by its length, so bytes after an embedded NUL are kept.
  if (ValueRef value{secret_item_get_secret(item)}) {
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    if (data != nullptr) result.secret.assign(data, length);
  }
  return result;
}

// Connect and store share one Deadline, so the whole save is bounded by kWriteLimit and StatusOf
// judges any error against that same deadline.
KeyringStatus Store(const SecretSchema* schema, const Attributes& attributes,
                    const char* collection, const std::string& label, const std::string& password) {
  Deadline deadline(kWriteLimit);
  ServiceRef secrets;
  const KeyringStatus status = Connect(deadline, &secrets);
  if (status != KeyringStatus::kOk) return status;
  // The size is given explicitly, so a password holding NUL bytes is stored whole.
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
// Used only for CreateWithMasterPassword and UnlockWithMasterPassword, which take the master
// password directly instead of showing a prompt.
constexpr const char* kInternal = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

// Holds one reference, which is dropped on reset or destruction.
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

// One method call on the Secret Service over the session bus that libsecret shares, so
// that a session opened by one call serves the next.
KeyringStatus Call(const char* path, const char* interface, const char* method,
                   GVariant* parameters, VariantRef* reply) {
  // One deadline covers both getting the bus and the call itself.
  Deadline deadline(kWriteLimit);
  ErrorHolder e;
  // Held for good: a session lives only as long as the connection that opened it.
  static GDBusConnection* bus = nullptr;
  // A failed attempt leaves bus null, so the next call tries again.
  if (bus == nullptr) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &e.error);
  if (bus == nullptr) {
    // The parameters from g_variant_new are floating; on success the call consumes them, so here
    // they are sunk and dropped to avoid a leak when no call is made.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return KeyringStatus::kUnavailable;
  }
  // A timeout of -1 takes the default D-Bus timeout, and the deadline's cancellable can end the
  // call sooner. No reply type is given, so the reply is not checked.
  GVariant* result =
      g_dbus_connection_call_sync(bus, kSecrets, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, -1, deadline.cancellable(), &e.error);
  // On failure *reply is left untouched.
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
  // Opens a "plain" session, which takes an empty string as input and sends secrets unencrypted;
  // the reply is (v output, o session path).
  VariantRef reply;
  const KeyringStatus status =
      Call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
           g_variant_new("(sv)", "plain", g_variant_new_string("")), &reply);
  if (status != KeyringStatus::kOk) return status;
  const gchar* session = nullptr;
  GVariant* output = nullptr;
  // "&o" borrows the path from reply. reply lives until return, after g_variant_new below has
  // copied the path.
  g_variant_get(reply.get(), "(v&o)", &output, &session);
  g_variant_unref(output);
  // A plain session has no parameters, so they are an empty byte array. The element size is 1 for
  // bytes.
  GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
  GVariant* value =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1);
  *secret = g_variant_new("(o@ay@ays)", session, none, value, "text/plain");
  return KeyringStatus::kOk;
}

}  // namespace

// Returns a copy, or "" both for a missing attribute and for one whose value is empty.
std::string KeyringItem::Attribute(const std::string& name) const {
  const auto found = attributes.find(name);
  return found == attributes.end() ? "" : found->second;
}

// items is cleared first, so any failure leaves it empty. Without SECRET_SEARCH_UNLOCK nothing is
// unlocked, so locked items come back with an empty secret.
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
  // Aliases are resolved by the service: "session" is libsecret's in-memory collection, and
  // anything else goes to the default one.
  const char* alias = collection == KeyringCollection::kSession ? SECRET_COLLECTION_SESSION
                                                                : SECRET_COLLECTION_DEFAULT;
  return Store(GenericSchema(), AllOf(service, account, info.comment), alias, info.label, password);
}

KeyringStatus AddGenericItemTo(const std::string& collection, const std::string& service,
                               const std::string& account, const std::string& password,
                               const GenericPasswordInfo& info) {
  // secret_service_store_sync takes either an alias or a collection's D-Bus object path here.
  return Store(GenericSchema(), AllOf(service, account, info.comment), collection.c_str(),
               info.label, password);
}

KeyringStatus CreateCollection(const std::string& label, const std::string& password,
                               std::string* path) {
  // When PlainSecret fails, secret stays null and there is nothing to free.
  GVariant* secret = nullptr;
  KeyringStatus status = PlainSecret(password, &secret);
  if (status != KeyringStatus::kOk) return status;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                        g_variant_new_string(label.c_str()));
  VariantRef reply;
  // "@(oayays)" consumes secret. If Call fails before sending, it sinks and frees the parameters,
  // secret included. The reply is (o), the path of the new collection.
  status = Call(kServicePath, kInternal, "CreateWithMasterPassword",
                g_variant_new("(a{sv}@(oayays))", &properties, secret), &reply);
  if (status != KeyringStatus::kOk) return status;
  const gchar* made = nullptr;
  // The path is borrowed from reply, so it is copied into *path before reply is freed.
  g_variant_get(reply.get(), "(&o)", &made);
  *path = made;
  return KeyringStatus::kOk;
}

KeyringStatus LockCollection(const std::string& path) {
  // "^ao" takes a NULL-terminated string array, here holding one path. Whatever Lock replies is
  // dropped.
  const gchar* paths[] = {path.c_str(), nullptr};
  return Call(kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths),
              nullptr);
}

KeyringStatus UnlockCollection(const std::string& path, const std::string& password) {
  GVariant* secret = nullptr;
  const KeyringStatus status = PlainSecret(password, &secret);
  if (status != KeyringStatus::kOk) return status;
  // The call consumes the secret, as in CreateCollection.
  return Call(kServicePath, kInternal, "UnlockWithMasterPassword",
              g_variant_new("(o@(oayays))", path.c_str(), secret), nullptr);
}

KeyringStatus DeleteCollection(const std::string& path) {
  // The method is called on the collection's own object path with no parameters, and its reply is
  // dropped.
  return Call(path.c_str(), "org.freedesktop.Secret.Collection", "Delete", nullptr, nullptr);
}

namespace {

// A file's modification time an hour before the one it has.
bool BackdateModification(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  // The first entry is the access time, which UTIME_OMIT leaves alone. The second sets the
  // modification time an hour back with zero nanoseconds, for example 10000 s becomes 6400 s, so
  // it differs from whatever time was recorded, even within the same second.
  timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - 3600, 0}};
  // The path is taken relative to the current directory when not absolute, and flag 0 follows
  // symlinks.
  return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

}  // namespace

// Decodes the object path into a file name, then backdates that file and the keyrings folder.
KeyringStatus TouchCollectionFile(const std::string& path) {
  // The last element of the object path is the file's name, each byte that is no letter
  // or digit written as "_" and two hex digits.
  const std::string element = path.substr(path.rfind('/') + 1);
  std::string name;
  // Example: "a_2db" becomes "a-b". A "_" not followed by two hex digits inside the string, as at
  // the end of "x_4", is kept as it stands.
  for (std::size_t i = 0; i < element.size(); ++i) {
    if (element[i] == '_' && i + 2 < element.size() &&
        std::isxdigit(static_cast<unsigned char>(element[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(element[i + 2]))) {
      // Two hex digits give 0 to 255, which is stored as one byte.
      name += static_cast<char>(std::stoi(element.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      name += element[i];
    }
  }
  // g_get_user_data_dir gives the XDG data directory, commonly ~/.local/share.
  const std::string folder = std::string(g_get_user_data_dir()) + "/keyrings";
  // gnome-keyring compares the times of the files it has listed, and lists the folder
  // again, finding files it had not seen, only once the folder's time changed.
  return BackdateModification(folder + "/" + name + ".keyring") && BackdateModification(folder)
             ? KeyringStatus::kOk
             : KeyringStatus::kFailed;
}

// calls and answering are atomic because Filter runs on GDBus's thread while the test thread reads
// Calls and sets Answer.
struct SilentSecretService::Impl {
  GDBusConnection* bus = nullptr;
  guint filter = 0;
  bool owned = false;
  std::atomic<int> calls{0};
  std::atomic<bool> answering{false};

  // Runs on GDBus's own thread for every message that arrives.
  static GDBusMessage* Filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Outgoing messages, replies and signals pass through untouched, so the reply to RequestName
    // still reaches the constructor.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      return message;
    }
    // Every incoming method call on this connection is counted, whatever its path or interface.
    ++self->calls;
    if (self->answering) {
      GDBusMessage* reply = g_dbus_message_new_method_error(
          message, "org.freedesktop.DBus.Error.Failed", "answering");
      g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      g_object_unref(reply);
    }
    // A filter that returns null drops the message, and since it owns the message it must release
    // it.
    g_object_unref(message);
    return nullptr;  // dropped: no reply unless answering
  }
};

SilentSecretService::SilentSecretService() : impl_(std::make_unique<Impl>()) {
  ErrorHolder e;
  // A fresh connection rather than the shared one, so the name and the filter belong to this
  // object alone and are released when it closes.
  OwnedString address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e.error));
  if (!address) return;
  impl_->bus = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e.error);
  if (impl_->bus == nullptr) return;
  // The filter goes in before the name is requested, so no call that arrives once the name is held
  // slips past it.
  impl_->filter = g_dbus_connection_add_filter(impl_->bus, &Impl::Filter, impl_.get(), nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      impl_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kSecrets, 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e.error);
  if (reply == nullptr) return;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // Any other reply, or any failure above, leaves owned false. The connection stays open, though,
  // and its filter still counts.
  impl_->owned = result == 1;  // the primary owner
}

// The filter is removed before closing so it can no longer reach impl_. Closing the private
// connection gives the name back to the bus.
SilentSecretService::~SilentSecretService() {
  if (impl_->bus == nullptr) return;
  g_dbus_connection_remove_filter(impl_->bus, impl_->filter);
  g_dbus_connection_close_sync(impl_->bus, nullptr, nullptr);
  g_object_unref(impl_->bus);
}

bool SilentSecretService::Owned() const { return impl_->owned; }
int SilentSecretService::Calls() const { return impl_->calls; }
void SilentSecretService::Answer() { impl_->answering = true; }

// mutex guards calls and marks, which Record writes on the monitor's GDBus thread and Take reads.
struct SecretServiceCalls::Impl {
  // The process's own bus connection, held so that libsecret keeps using it: the calls
  // are watched by its name.
  GDBusConnection* ours = nullptr;
  GDBusConnection* monitor = nullptr;
  guint filter = 0;
  std::string secrets;  // the service's unique name
  std::mutex mutex;
  std::condition_variable seen;
  std::vector<std::string> calls;
  int marks = 0;  // pings seen, which mark how far the calls go

  // The calls a monitor gets are copies of someone else's: none may be answered (the bus
  // ends a monitor that sends anything), so each is dropped once looked at.
  static GDBusMessage* Filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return message;
    static_cast<Impl*>(data)->Record(message);
    g_object_unref(message);
    return nullptr;
  }

  void Record(GDBusMessage* message) {
    const char* destination = g_dbus_message_get_destination(message);
    // Only calls addressed to the service, by its unique name or by its well-known name, are kept.
    if (destination == nullptr || (secrets != destination && std::string(kSecrets) != destination))
      return;
    const char* interface = g_dbus_message_get_interface(message);
    // A method call always carries a member. A call without an interface gives ".Member". For
    // example "org.freedesktop.Secret.Service.SearchItems" becomes "Secret.Service.SearchItems".
    std::string call = std::string(interface != nullptr ? interface : "") + "." +
                       g_dbus_message_get_member(message);
    if (call.rfind("org.freedesktop.", 0) == 0) call.erase(0, std::strlen("org.freedesktop."));
    GVariant* body = g_dbus_message_get_body(message);
    // Properties Get and Set bodies start with (interface, name), so child 1 is the property's
    // name.
    if ((call == "DBus.Properties.Set" || call == "DBus.Properties.Get") && body != nullptr &&
        g_variant_n_children(body) >= 2) {
      GVariant* name = g_variant_get_child_value(body, 1);
      call += std::string(" ") + g_variant_get_string(name, nullptr);
      g_variant_unref(name);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // A ping counts as a mark rather than a call; any Ping from this process to the service
    // counts.
    if (call == "DBus.Peer.Ping") {
      ++marks;
      seen.notify_all();
    } else {
      calls.push_back(call);
    }
  }
};

SecretServiceCalls::SecretServiceCalls() : impl_(std::make_unique<Impl>()) {
  ErrorHolder e;
  // Returns the process-wide session connection with a new reference, which ours keeps until the
  // destructor.
  GDBusConnection* ours = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
  if (ours == nullptr) return;
  impl_->ours = ours;
  const std::string sender = g_dbus_connection_get_unique_name(ours);
  // When nobody owns the name this fails, monitor stays null and Watching reports false.
  GVariant* owner = g_dbus_connection_call_sync(
      ours, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kSecrets), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &e.error);
  if (owner == nullptr) return;
  const gchar* name = nullptr;
  g_variant_get(owner, "(&s)", &name);
  impl_->secrets = name;
  g_variant_unref(owner);

  OwnedString address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e.error));
  if (!address) return;
  impl_->monitor = g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e.error);
  if (impl_->monitor == nullptr) return;
  impl_->filter = g_dbus_connection_add_filter(impl_->monitor, &Impl::Filter, impl_.get(), nullptr);
  // Matches only method calls sent from the shared connection; calls this process makes on other
  // connections go unseen.
  const std::string rule = "type='method_call',sender='" + sender + "'";
  const gchar* rules[] = {rule.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      impl_->monitor, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u),
      nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e.error);
  // On failure the connection is dropped, so Watching reports false and the destructor skips it.
  if (reply == nullptr) {
    g_dbus_connection_remove_filter(impl_->monitor, impl_->filter);
    g_object_unref(impl_->monitor);
    impl_->monitor = nullptr;
    return;
  }
  g_variant_unref(reply);
}

SecretServiceCalls::~SecretServiceCalls() {
  if (impl_->monitor != nullptr) {
    g_dbus_connection_remove_filter(impl_->monitor, impl_->filter);
    g_dbus_connection_close_sync(impl_->monitor, nullptr, nullptr);
    g_object_unref(impl_->monitor);
  }
  if (impl_->ours != nullptr) g_object_unref(impl_->ours);
}

bool SecretServiceCalls::Watching() const { return impl_->monitor != nullptr; }

// Example: with marks at 3 the ping is sent, and Take waits until Record raises marks to 4. Calls
// on one connection reach the monitor in order, so by then every earlier call is recorded. After 5
// s it returns what it has anyway.
std::vector<std::string> SecretServiceCalls::Take() {
  if (impl_->monitor == nullptr) return {};
  int marks = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    marks = impl_->marks;
  }
  // A call of our own after all the others: once the monitor sees it, it saw them too.
  ErrorHolder e;
  GVariant* pong =
      g_dbus_connection_call_sync(impl_->ours, kSecrets, "/", "org.freedesktop.DBus.Peer", "Ping",
                                  nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e.error);
  // A failed ping is ignored: the monitor sees the call as it is sent, whatever the reply.
  if (pong != nullptr) g_variant_unref(pong);
  std::unique_lock<std::mutex> lock(impl_->mutex);
  impl_->seen.wait_for(lock, std::chrono::seconds(5), [&] { return impl_->marks > marks; });
  std::vector<std::string> taken;
  // Swapping leaves calls empty, so the next Take returns only newer calls.
  taken.swap(impl_->calls);
  return taken;
}

// Each of the four attributes is always put, so an empty protocol or port 0 (stored as "0") is
// stored as a value too.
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
  // SECRET_SEARCH_UNLOCK unlocks locked matches first, which may prompt. DeleteAll reuses the
  // search's deadline, so the search and the deletes share one limit.
  const ItemSearch search(kWriteLimit, NetworkSchema(), attributes, SECRET_SEARCH_UNLOCK);
  if (search.status != KeyringStatus::kOk) return search.status;
  return DeleteAll(search.items, search.deadline);
}

}  // namespace desktop::testing
