// What the Secret Service backend and the keyring inspection for tests share: the
// bounded calls, the schemas, attribute tables and owners of libsecret's objects.
// Private to this folder: nothing outside platform/ includes libsecret.
#pragma once

// The D-Bus level of libsecret (object paths, encoded secrets) is marked unstable; its
// calls have been the same since libsecret 0.18.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/keychain/keyring_backend.h"

namespace desktop::libsecret {

// Cancels the calls made with its cancellable once the limit has passed, so a hung
// keyring daemon or an unanswered unlock prompt cannot block the program for long. One
// watcher thread serves every deadline: a call costs no thread of its own.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  bool Expired() const { return g_cancellable_is_cancelled(cancellable_); }

 private:
  GCancellable* cancellable_;
  std::chrono::steady_clock::time_point at_;  // when it runs out
  std::uint64_t id_ = 0;                      // with `at_`, its place with the watcher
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

// Generic items: service, account and, when not empty, comment.
const SecretSchema* GenericSchema();
// Internet items: the standard network schema (user, server, protocol, port).
const SecretSchema* NetworkSchema();

Attributes NewAttributes();
void Put(const Attributes& attributes, const char* name, const std::string& value);
// Only service and account identify a generic item.
Attributes IdentityOf(const std::string& service, const std::string& account);
Attributes AllOf(const std::string& service, const std::string& account,
                 const std::string& comment);

KeyringStatus StatusOf(const GError* error, const Deadline& deadline);

// Connects to the Secret Service; any failure to reach it means no keyring.
KeyringStatus Connect(const Deadline& deadline, ServiceRef* service);
// The items of schema matching attributes, in every collection; flags are added to
// SECRET_SEARCH_ALL.
KeyringStatus Search(SecretService* service, const SecretSchema* schema,
                     const Attributes& attributes, int flags, const Deadline& deadline,
                     ItemList* items);

// A search of the Secret Service bounded by its own deadline, which the calls on the items
// found share; connects first and holds the connection while the items are in use.
struct ItemSearch {
  ItemSearch(std::chrono::milliseconds limit, const SecretSchema* schema,
             const Attributes& attributes, int flags);

  Deadline deadline;
  ServiceRef service;
  ItemList items;  // null when nothing matched or the search failed
  KeyringStatus status = KeyringStatus::kFailed;
};

// Deletes every item of the list; one already gone is no failure.
KeyringStatus DeleteAll(const ItemList& items, const Deadline& deadline);

}  // namespace desktop::libsecret
