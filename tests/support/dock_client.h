// A dock on the session bus, for tests: its own bus connection (a peer of its own, as a
// real dock is) that reads an application's launcher entry and quicklist and clicks
// items. Calls run while the caller's main loop turns, so the application may live in
// the same process.
//
// It asks for the layout whenever a test says so. Docks such as Plank do not: they read
// the quicklist once and then only follow what the menu's signals bring, never asking
// again when their menu opens. Follow() is that kind of dock; it uses libdbusmenu's own
// client, as those docks do.
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class DockClient {
 public:
  DockClient();
  ~DockClient();
  DockClient(const DockClient&) = delete;
  DockClient& operator=(const DockClient&) = delete;

  bool Connected() const { return bus_ != nullptr; }

  // The launcher entry's answer to Query: its application URI and quicklist path.
  struct Entry {
    std::string app_uri;
    std::string quicklist;
  };
  std::optional<Entry> Query(const std::string& bus_name, const std::string& entry_path);

  // The quicklist's layout, one line per item in pre-order, indented two blanks per
  // level: the label as sent, then " >" for an item with a submenu. Nothing when the
  // menu cannot be read. Remembers each line's item id and the layout's revision.
  std::optional<std::vector<std::string>> Layout(const std::string& bus_name,
                                                 const std::string& menu_path);
  std::uint32_t revision() const { return revision_; }

  // Clicks the item of line `line` of the last layout.
  bool Click(const std::string& bus_name, const std::string& menu_path, std::size_t line);

  // The quicklist paths of the Update signals heard from `bus_name` so far.
  std::vector<std::string> Updates(const std::string& bus_name);

  // Listen-only: from now on shows the menu at `menu_path` as a dock that read its
  // layout once and then only follows its signals. Replaces what it followed before.
  void Follow(const std::string& bus_name, const std::string& menu_path);
  // The followed menu as that dock shows it when it opens, in the lines of Layout().
  std::vector<std::string> Shown() const;
  // Clicks line `line` of what Shown() gives; false when there is no such line.
  bool ClickShown(std::size_t line);

  // Turns the main loop until `done` or until a generous limit passes.
  template <class F>
  static bool Pump(F done) {
    const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!done()) {
      if (g_get_monotonic_time() > end) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return true;
  }

 private:
  GVariant* Call(const std::string& bus_name, const std::string& path, const char* interface,
                 const char* method, GVariant* args, const char* reply_type);

  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::vector<std::pair<std::string, std::string>> updates_;  // sender, quicklist
  std::vector<int> ids_;
  std::uint32_t revision_ = 0;
  DbusmenuClient* follower_ = nullptr;
};

}  // namespace testsupport
