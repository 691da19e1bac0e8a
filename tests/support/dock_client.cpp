/*
 * Acts as a dock on the session bus: it reads an application's launcher entry and dbusmenu
 * quicklist, and clicks its items. Every D-Bus method call goes through Call, which starts an
 * asynchronous call and turns the default main context with Pump until OnReply stores the reply.
 * This lets a server in the same process answer. Layout flattens the GetLayout tree into indented
 * lines and keeps the item ids and revision, and Click later uses those ids, so Click can only
 * reach items of the latest Layout. Update signals collect in updates_ from construction on.
 * Follow, Shown and ClickShown instead rely on a libdbusmenu client that tracks the menu itself.
 */
#include "tests/support/dock_client.h"

#include <cstring>

namespace testsupport {
namespace {

// Filled in by OnReply; Call reads reply only once Pump has seen done set.
struct Pending {
  bool done = false;
  GVariant* reply = nullptr;
};

void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // A failed call or an error reply leaves reply null, which Call returns as its sign of failure;
  // the GError is not collected.
  pending->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  pending->done = true;
}

void OnUpdate(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
  auto* updates = static_cast<std::vector<std::pair<std::string, std::string>>*>(data);
  const gchar* uri = nullptr;
  GVariant* properties = nullptr;
  // '&s' borrows the URI from parameters, while '@a{sv}' gives a new reference to the property
  // dictionary that is released below.
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  // An Update without a quicklist property is recorded with an empty path.
  const gchar* quicklist = "";
  g_variant_lookup(properties, "quicklist", "&s", &quicklist);
  updates->emplace_back(sender, quicklist);
  g_variant_unref(properties);
}

// Flattens a GetLayout node in pre-order. Depth -1 marks the root, which gets no line, so its
// children sit at depth 0 with no indent, and a grandchild of theirs gets four blanks. lines and
// ids grow together, index for index.
void Flatten(GVariant* node, int depth, std::vector<std::string>& lines, std::vector<int>& ids) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  if (depth >= 0) {
    const gchar* label = "";
    g_variant_lookup(properties, "label", "&s", &label);
    const gchar* display = "";
    g_variant_lookup(properties, "children-display", "&s", &display);
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += label;
    if (std::strcmp(display, "submenu") == 0) line += " >";
    lines.push_back(line);
    ids.push_back(id);
  }
  const gsize count = g_variant_n_children(children);
  for (gsize i = 0; i < count; ++i) {
    // Children come as 'av', so each is boxed: first the array element, then the variant inside
    // it.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    Flatten(child, depth + 1, lines, ids);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

// The followed menu below `item`, in pre-order, with the items behind the lines.
void Walk(DbusmenuMenuitem* item, int depth, std::vector<std::string>& lines,
          std::vector<DbusmenuMenuitem*>* items) {
  for (GList* child = dbusmenu_menuitem_get_children(item); child != nullptr; child = child->next) {
    auto* entry = static_cast<DbusmenuMenuitem*>(child->data);
    const gchar* label = dbusmenu_menuitem_property_get(entry, DBUSMENU_MENUITEM_PROP_LABEL);
    const gchar* display =
        dbusmenu_menuitem_property_get(entry, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY);
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += label != nullptr ? label : "";
    if (display != nullptr && std::strcmp(display, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU) == 0)
      line += " >";
    lines.push_back(line);
    if (items != nullptr) items->push_back(entry);
    Walk(entry, depth + 1, lines, items);
  }
}

}  // namespace

DockClient::DockClient() {
  // A connection opened from the address, not the shared session bus object, gets a unique name of
  // its own, apart from an application in this process.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without an address bus_ stays null: Connected() is false and every call returns nothing.
  if (address == nullptr) return;
  bus_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (bus_ == nullptr) return;
  // Hears Update from any sender and path; Updates filters by sender afterwards.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnUpdate, &updates_, nullptr);
}

DockClient::~DockClient() {
  if (follower_ != nullptr) g_object_unref(follower_);
  if (bus_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

GVariant* DockClient::Call(const std::string& bus_name, const std::string& path,
                           const char* interface, const char* method, GVariant* args,
                           const char* reply_type) {
  if (bus_ == nullptr) {
    // args built by g_variant_new is floating, so sinking and dropping it consumes it as the call
    // would have.
    if (args != nullptr) g_variant_unref(g_variant_ref_sink(args));
    return nullptr;
  }
  Pending pending;
  // Times out after 10000 ms; a reply whose signature differs from reply_type is rejected and also
  // comes back null.
  g_dbus_connection_call(bus_, bus_name.c_str(), path.c_str(), interface, method, args,
                         G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                         OnReply, &pending);
  Pump([&] { return pending.done; });
  return pending.reply;
}

std::optional<DockClient::Entry> DockClient::Query(const std::string& bus_name,
                                                   const std::string& entry_path) {
  GVariant* reply =
      Call(bus_name, entry_path, "com.canonical.Unity.LauncherEntry", "Query", nullptr, "(sa{sv})");
  if (reply == nullptr) return std::nullopt;
  const gchar* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(reply, "(&s@a{sv})", &uri, &properties);
  // A reply without a quicklist key gives an empty quicklist string.
  Entry entry{uri, ""};
  const gchar* quicklist = nullptr;
  if (g_variant_lookup(properties, "quicklist", "&s", &quicklist)) entry.quicklist = quicklist;
  g_variant_unref(properties);
  g_variant_unref(reply);
  return entry;
}

std::optional<std::vector<std::string>> DockClient::Layout(const std::string& bus_name,
                                                           const std::string& menu_path) {
  // The application's menu server may still be getting onto the bus.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Parent 0 with depth -1 and an empty property list asks for the whole tree with every
    // property.
    const gchar* no_properties[] = {nullptr};
    GVariant* reply = Call(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, no_properties), "(u(ia{sv}av))");
    if (reply == nullptr) {
      // Waits 20 passes of Pump's loop, about 20 ms given its 1 ms sleep, before the next of up to
      // 100 attempts.
      Pump([n = 0]() mutable { return ++n > 20; });
      continue;
    }
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision_, &root);
    std::vector<std::string> lines;
    // Rebuilt alongside lines, so line i of the returned layout clicks ids_[i].
    ids_.clear();
    Flatten(root, -1, lines, ids_);
    g_variant_unref(root);
    g_variant_unref(reply);
    return lines;
  }
  return std::nullopt;
}

bool DockClient::Click(const std::string& bus_name, const std::string& menu_path,
                       std::size_t line) {
  // With no successful Layout yet, ids_ is empty and every line is refused.
  if (line >= ids_.size()) return false;
  GVariant* reply =
      Call(bus_name, menu_path, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", ids_[line], "clicked", g_variant_new_int32(0), 0u), "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::vector<std::string> DockClient::Updates(const std::string& bus_name) {
  std::vector<std::string> paths;
  // Senders are recorded as the bus reports them, which on a message bus is the unique name.
  for (const auto& [sender, quicklist] : updates_)
    if (sender == bus_name) paths.push_back(quicklist);
  return paths;
}

void DockClient::Follow(const std::string& bus_name, const std::string& menu_path) {
  if (follower_ != nullptr) g_object_unref(follower_);
  // The new client fills its tree while the main loop turns; Shown reads whatever it holds at that
  // moment.
  follower_ = dbusmenu_client_new(bus_name.c_str(), menu_path.c_str());
}

std::vector<std::string> DockClient::Shown() const {
  std::vector<std::string> lines;
  // Before the client has a root, Shown gives no lines.
  DbusmenuMenuitem* root = follower_ != nullptr ? dbusmenu_client_get_root(follower_) : nullptr;
  if (root != nullptr) Walk(root, 0, lines, nullptr);
  return lines;
}

bool DockClient::ClickShown(std::size_t line) {
  DbusmenuMenuitem* root = follower_ != nullptr ? dbusmenu_client_get_root(follower_) : nullptr;
  if (root == nullptr) return false;
  std::vector<std::string> lines;
  std::vector<DbusmenuMenuitem*> items;
  // Walking again pairs each line with its item, so line numbers match those of Shown() as long as
  // the menu has not changed in between.
  Walk(root, 0, lines, &items);
  if (line >= items.size()) return false;
  // What a dock's menu item does when it is activated.
  dbusmenu_menuitem_handle_event(items[line], DBUSMENU_MENUITEM_EVENT_ACTIVATED,
                                 g_variant_new_int32(0), 0);
  return true;
}

}  // namespace testsupport
