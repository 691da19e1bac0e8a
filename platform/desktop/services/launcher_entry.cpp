#include "platform/desktop/services/launcher_entry.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/desktop/services/carbon_application_events_mbs.h"
#include "platform/desktop/services/launcher_entry_p.h"
#include "platform/desktop/services/menu_mbs.h"
#include "platform/framework/event.h"

namespace desktop {
namespace {

constexpr char kEntryPath[] = "/org/portulan/Portulan/LauncherEntry";
constexpr char kMenuPathPrefix[] = "/org/portulan/Portulan/DockMenu/";
// Docks that show launcher entries own this name; one that starts later hears of the
// entry again.
constexpr char kUnityName[] = "com.canonical.Unity";

constexpr char kEntryIntrospection[] =
    "<node><interface name='com.canonical.Unity.LauncherEntry'>"
    "<method name='Query'><arg type='s' name='app_uri' direction='out'/>"
    "<arg type='a{sv}' name='properties' direction='out'/></method>"
    "<signal name='Update'><arg type='s' name='app_uri'/>"
    "<arg type='a{sv}' name='properties'/></signal>"
    "</interface></node>";

// One entry of a menu as published, in pre-order; two builds with equal shapes need
// no new layout.
struct Shape {
  int depth;
  std::string text;
  std::int32_t command_id;
  bool submenu;
  bool operator==(const Shape&) const = default;
};

struct Publication {
  GDBusConnection* bus = nullptr;
  std::string menu_path;
  guint entry_id = 0;
  guint filter_id = 0;
  guint watch_id = 0;
  guint announce_id = 0;
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  std::int32_t menu_handle = 0;
  std::vector<Shape> shown;
  // Counts the layouts published; an item knows the one it belongs to.
  unsigned generation = 0;
  // A dock has asked for the menu: from then on every change is published at once.
  bool read = false;
};

// Main thread only.
Publication* published = nullptr;
unsigned publications = 0;

// The session bus, when this session has one; never starts a bus of its own.
GDBusConnection* SessionBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return nullptr;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool exists = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    if (!exists) return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return bus;
}

GVariant* EntryProperties(const Publication& p) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "quicklist",
                        g_variant_new_string(p.menu_path.c_str()));
  return g_variant_new("(sa{sv})", kLauncherAppURI, &properties);
}

void Announce(Publication& p) {
  g_dbus_connection_emit_signal(p.bus, nullptr, kEntryPath, kLauncherEntryInterface, "Update",
                                EntryProperties(p), nullptr);
}

void OnEntryCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant*, GDBusMethodInvocation* invocation, gpointer) {
  if (published != nullptr && std::strcmp(method, "Query") == 0) {
    g_dbus_method_invocation_return_value(invocation, EntryProperties(*published));
    return;
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "No such method");
}

const GDBusInterfaceVTable kEntryVTable = {OnEntryCall, nullptr, nullptr, {}};

void Shapes(const MenuMBS& menu, int depth, std::vector<const MenuMBS*>& path,
            std::vector<Shape>& out) {
  path.push_back(&menu);
  for (std::int32_t i = 1; i <= menu.Count(); ++i) {
    auto sub = menu.SubMenu(i);
    // A submenu holding its own ancestor would never end: shown as a plain entry.
    if (sub && std::find(path.begin(), path.end(), sub.get()) != path.end()) sub = nullptr;
    out.push_back({depth, menu.ItemText(i), menu.CommandID(i), sub != nullptr});
    if (sub) Shapes(*sub, depth + 1, path, out);
  }
  path.pop_back();
}

void Refresh();

struct Click {
  std::int32_t command_id;
  unsigned generation;
};

// A click counts only on the menu as it stands: the dock may show a layout from before
// a change of the catalogue, whose command identifiers now stand for other entries.
// Such a click opens nothing, and the dock is sent the new layout.
gboolean DeliverClick(gpointer data) {
  const auto* click = static_cast<const Click*>(data);
  if (published != nullptr && click->generation == published->generation) {
    Refresh();
    if (click->generation == published->generation)
      LauncherEntry::ChooseCommand(click->command_id, published->menu_handle);
  }
  return G_SOURCE_REMOVE;
}

void OnItemActivated(DbusmenuMenuitem* item, guint, gpointer data) {
  // Handled once the menu server is done with the event: the check may replace the items.
  auto* click = new Click{static_cast<std::int32_t>(GPOINTER_TO_INT(data)),
                          GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "generation"))};
  g_idle_add_full(G_PRIORITY_DEFAULT, DeliverClick, click,
                  [](gpointer c) { delete static_cast<Click*>(c); });
}

void Fill(DbusmenuMenuitem* parent, const std::vector<Shape>& shapes, std::size_t& next, int depth,
          unsigned generation) {
  while (next < shapes.size() && shapes[next].depth == depth) {
    const Shape& shape = shapes[next++];
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   LauncherEntry::MenuLabel(shape.text).c_str());
    if (shape.submenu) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      Fill(item, shapes, next, depth + 1, generation);
    } else {
      g_object_set_data(G_OBJECT(item), "generation", GUINT_TO_POINTER(generation));
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(OnItemActivated),
                       GINT_TO_POINTER(shape.command_id));
    }
    dbusmenu_menuitem_child_append(parent, item);
    g_object_unref(item);
  }
}

// Asks the listener for the Dock menu and publishes it when it differs from the one
// shown. Runs right before a dock's layout request is answered.
void Refresh() {
  if (published == nullptr) return;
  Publication& p = *published;
  const std::int32_t handle = LauncherEntry::RequestMenu();
  std::vector<Shape> shapes;
  if (const MenuMBS* menu = MenuMBS::FromHandle(handle)) {
    std::vector<const MenuMBS*> path;
    fw::RaiseEvent([&] { Shapes(*menu, 0, path, shapes); });
  }
  p.menu_handle = handle;
  if (shapes == p.shown) return;
  GList* old = dbusmenu_menuitem_take_children(p.root);
  g_list_free_full(old, g_object_unref);
  std::size_t next = 0;
  Fill(p.root, shapes, next, 0, ++p.generation);
  p.shown = std::move(shapes);
}

gboolean RefreshSoon(gpointer data) {
  const char* path = static_cast<const char*>(data);
  if (published != nullptr && published->menu_path == path) {
    published->read = true;
    Refresh();
  }
  return G_SOURCE_REMOVE;
}

// Runs on the bus's worker thread: a dock's request for the menu's layout first makes
// the main thread build the menu anew. The rebuild is queued ahead of the request
// itself, which the bus hands to the main thread at default priority.
GDBusMessage* WatchRequests(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                            gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
    return message;
  const char* path = g_dbus_message_get_path(message);
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  const char* menu_path = static_cast<const char*>(data);
  if (path == nullptr || interface == nullptr || member == nullptr ||
      std::strcmp(path, menu_path) != 0 || std::strcmp(interface, kDBusMenuInterface) != 0)
    return message;
  if (std::strcmp(member, "GetLayout") == 0 || std::strcmp(member, "AboutToShow") == 0) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, RefreshSoon, g_strdup(menu_path), g_free);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
  return message;
}

gboolean AnnounceOnce(gpointer) {
  if (published != nullptr) {
    published->announce_id = 0;
    Announce(*published);
  }
  return G_SOURCE_REMOVE;
}

void OnDockAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer) {
  if (published != nullptr) Announce(*published);
}

}  // namespace

std::string LauncherEntry::MenuLabel(const std::string& text) {
  std::string label;
  label.reserve(text.size());
  for (char c : text) {
    if (c == '_') {
      label += "__";
    } else if (c == '\t' || c == '\r' || c == '\n') {
      label += ' ';
    } else {
      label += c;
    }
  }
  return label;
}

void LauncherEntry::MenuChanged() {
  // Docks that follow the menu's signals never ask again: the new layout, published
  // here, reaches them by LayoutUpdated. Until a dock has read the menu there is
  // nobody to tell, and its first request builds the menu anyway.
  if (published != nullptr && published->read) Refresh();
}

std::int32_t LauncherEntry::RequestMenu() {
  CarbonApplicationEventsMBS* listener = CarbonApplicationEventsMBS::Current();
  if (listener == nullptr) return 0;
  return fw::RaiseEvent([&] { return listener->ApplicationGetDockTileMenu(); }, 0);
}

void LauncherEntry::ChooseCommand(std::int32_t command_id, std::int32_t menu_handle) {
  CarbonApplicationEventsMBS* listener = CarbonApplicationEventsMBS::Current();
  if (listener == nullptr) return;
  fw::RaiseEvent([&] { return listener->ProcessCommand(0, command_id, menu_handle, 0); }, false);
}

void LauncherEntry::Publish() {
  if (published != nullptr) return;
  GDBusConnection* bus = SessionBus();
  if (bus == nullptr) return;

  auto* p = new Publication;
  p->bus = bus;
  p->menu_path = kMenuPathPrefix + std::to_string(++publications);

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kEntryIntrospection, nullptr);
  p->entry_id = g_dbus_connection_register_object(bus, kEntryPath, node->interfaces[0],
                                                  &kEntryVTable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);

  p->root = dbusmenu_menuitem_new();
  p->server = dbusmenu_server_new(p->menu_path.c_str());
  dbusmenu_server_set_root(p->server, p->root);
  p->filter_id =
      g_dbus_connection_add_filter(bus, WatchRequests, g_strdup(p->menu_path.c_str()), g_free);
  // The menu itself is built when a dock first asks for it.
  published = p;

  // Told once the menu's server is on the bus too; and again to any dock that comes.
  p->announce_id = g_idle_add_full(G_PRIORITY_LOW, AnnounceOnce, nullptr, nullptr);
  p->watch_id = g_bus_watch_name_on_connection(bus, kUnityName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               OnDockAppeared, nullptr, nullptr, nullptr);
}

void LauncherEntry::Withdraw() {
  Publication* p = published;
  if (p == nullptr) return;
  published = nullptr;
  if (p->announce_id != 0) g_source_remove(p->announce_id);
  g_bus_unwatch_name(p->watch_id);
  g_dbus_connection_remove_filter(p->bus, p->filter_id);
  if (p->entry_id != 0) g_dbus_connection_unregister_object(p->bus, p->entry_id);
  g_object_unref(p->server);
  g_object_unref(p->root);
  g_object_unref(p->bus);
  delete p;
}

std::optional<LauncherEntryAddress> PublishedLauncherEntry() {
  if (published == nullptr) return std::nullopt;
  const char* name = g_dbus_connection_get_unique_name(published->bus);
  return LauncherEntryAddress{name != nullptr ? name : "", kEntryPath, published->menu_path};
}

}  // namespace desktop
