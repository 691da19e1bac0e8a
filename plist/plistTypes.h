// Value types and outside services used by the property-list classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// A date and time by its local calendar fields.
struct plistDate {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // The current local date and time.
  static plistDate Now();
  bool operator==(const plistDate&) const = default;
};

// Red, green and blue, 0 to 255 each. The default is black.
struct plistColor {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const plistColor&) const = default;
};

// The system clipboard's text, as the dump operations need it. The GUI layer
// installs the real one; without one installed the dumps do nothing.
class plistClipboard {
 public:
  virtual ~plistClipboard() = default;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& text) = 0;

  static void Install(std::shared_ptr<plistClipboard> clipboard);
  static std::shared_ptr<plistClipboard> Installed();
};

// Shows a node's failure to the user when the document's `debug` is on. The GUI
// layer installs a modal message box; without one nothing is shown.
using plistMessageBox = std::function<void(const std::string& message)>;
void plistInstallMessageBox(plistMessageBox show);
// Shows `message` through the installed message box, if any.
void plistShowMessage(const std::string& message);

// A dictionary from key text to text that remembers the order in which keys were
// first added. Small maps are searched directly; larger ones get a hash index.
class plistKeyMap {
 public:
  struct Entry {
    std::string key;
    std::string value;
  };

  bool HasKey(std::string_view key) const { return Position(key) != npos; }
  // The value under `key`, or nothing.
  const std::string* Find(std::string_view key) const;
  std::string Lookup(std::string_view key, std::string_view fallback = {}) const;
  // Adds the key at the end, or replaces the value of an existing key in place.
  void Set(std::string_view key, std::string_view value);
  bool Remove(std::string_view key);
  void Clear();
  std::size_t Count() const { return entries_.size(); }
  const Entry& At(std::size_t position) const { return entries_[position]; }
  // Renames keys in place (positions kept); `rename` returns false to keep a key.
  // Two keys must not end up equal.
  void RenameKeys(const std::function<bool(const std::string& key, std::string& renamed)>& rename);
  // Bumped by every change of the set of keys or of their order.
  std::uint64_t Version() const { return version_; }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t Position(std::string_view key) const;

 private:
  void BuildIndex() const;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // A deque keeps each key's characters in place while entries are appended, so
  // the index can refer to them.
  std::deque<Entry> entries_;
  mutable std::unordered_map<std::string_view, std::size_t, Hash, std::equal_to<>> index_;
  mutable bool indexed_ = false;
  std::uint64_t version_ = 0;
};
