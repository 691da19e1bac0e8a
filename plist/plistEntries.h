// The entries of one property-list node, kept compactly: a catalogue has tens of
// thousands of nodes. Every key has one entry holding its type name, its value text and
// its search mark, each of which may be absent; keys and value texts share one buffer.
// A node shows the store as three dictionaries: `values` (key to value text), `types`
// (key to type name, in the order in which keys got their type: the order of writing)
// and `searched` (key to search mark).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class plistEntries {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  plistEntries();
  ~plistEntries();
  plistEntries(const plistEntries&) = delete;
  plistEntries& operator=(const plistEntries&) = delete;

  // All entries, typed or not, by position.
  std::size_t Size() const { return entries_.size(); }
  std::size_t Find(std::string_view key) const;
  // A new entry for `key` (which must not have one) at the end; its position.
  std::size_t Add(std::string_view key);
  std::size_t FindOrAdd(std::string_view key);
  // Add, with `value` (which may be text of this store) as the entry's value.
  std::size_t AddWithValue(std::string_view key, std::string_view value);

  std::string_view Key(std::size_t at) const {
    const Entry& e = entries_[at];
    return std::string_view(text_.data() + e.keyAt, e.keySize);
  }
  bool HasValue(std::size_t at) const { return (entries_[at].flags & kHasValue) != 0; }
  std::string_view Value(std::size_t at) const {
    const Entry& e = entries_[at];
    if ((e.flags & kHasValue) == 0) return {};
    return std::string_view(text_.data() + e.valueAt, e.valueSize);
  }
  void SetValue(std::size_t at, std::string_view value);
  void ClearValue(std::size_t at);

  bool HasType(std::size_t at) const { return entries_[at].type != kNoType; }
  // The type name; the empty text for an entry without type.
  const std::string& TypeName(std::size_t at) const {
    const std::uint8_t code = entries_[at].type;
    return code != kOtherType ? NameOf(code) : OtherName(at);
  }
  bool IsContainer(std::size_t at) const {
    return entries_[at].type == kDict || entries_[at].type == kArray;
  }
  // An entry that had no type goes to the end, as a key new to the types does: the
  // entry's position afterwards.
  std::size_t SetType(std::size_t at, std::string_view type);
  // The same for one of the usual names, by its number.
  std::size_t SetTypeCode(std::size_t at, std::uint8_t code);
  void ClearType(std::size_t at);

  bool HasMark(std::size_t at) const { return (entries_[at].flags & kHasMark) != 0; }
  bool Mark(std::size_t at) const { return (entries_[at].flags & kMark) != 0; }
  void SetMark(std::size_t at, bool mark);
  void ClearMark(std::size_t at);

  // Removes the entry at `at` when it holds nothing any more.
  void DropIfEmpty(std::size_t at);

  // Typed entries in the order of their types.
  std::size_t TypedCount() const { return typed_; }
  std::size_t TypedAt(std::size_t ordinal) const {
    return typed_ == entries_.size() ? ordinal : TypedAtAmongOthers(ordinal);
  }
  std::size_t ValuedCount() const { return valued_; }
  std::size_t MarkedCount() const { return marked_; }

  // Renames keys of typed or valued entries in place, keeping their places; a search
  // mark stays with its key text. `rename` returns false to keep a key; no two keys
  // may end up equal.
  void RenameKeys(const std::function<bool(const std::string& key, std::string& renamed)>& rename);

  // Drops every type, value or mark.
  void ClearTypes();
  void ClearValues();
  void ClearMarks();

  // Bumped by every change of the typed keys or of their order.
  std::uint32_t Version() const { return version_; }
  // Asks the processor to fetch the entries and their text: a walk over many nodes
  // calls it for the next node while it works on this one.
  void Prefetch() const {
    __builtin_prefetch(entries_.data());
    __builtin_prefetch(text_.data());
  }

  // Type names by number: 0 for none, 1 to 8 for the usual names, kOtherType for any
  // other name (TypeName gives it).
  std::uint8_t TypeCode(std::size_t at) const { return entries_[at].type; }
  static std::uint8_t CodeOf(std::string_view type);
  static const std::string& NameOf(std::uint8_t code);

  // Gives back the room kept for more entries and text.
  void ShrinkToFit();
  // Drops every entry and gives back all room.
  void Clear();

  enum : std::uint8_t {
    kNoType = 0,
    kString,
    kInteger,
    kReal,
    kDate,
    kData,
    kBoolean,
    kDict,
    kArray,
    kOtherType,  // the name is kept aside
  };

 private:
  enum : std::uint8_t { kHasValue = 1, kHasMark = 2, kMark = 4 };

  struct Entry {
    std::uint32_t keyAt = 0;
    std::uint32_t keySize = 0;
    std::uint32_t valueAt = 0;
    std::uint32_t valueSize = 0;
    std::uint8_t type = kNoType;
    std::uint8_t flags = 0;
  };
  struct Index;

  bool Holds(std::string_view text) const {
    return !text.empty() && text.data() >= text_.data() &&
           text.data() < text_.data() + text_.size();
  }
  std::uint32_t Append(std::string_view text);
  void Forget(std::uint32_t size);
  void Compact();
  void Erase(std::size_t at);
  // Counts an entry that had no type as typed and moves it to the end, as a key new to
  // the types goes there; its position afterwards.
  std::size_t TakeTypedPlace(std::size_t at);
  const std::string& OtherName(std::size_t at) const;
  std::size_t TypedAtAmongOthers(std::size_t ordinal) const;
  void IndexAdded(std::size_t at);
  void Unindex();

  std::vector<Entry> entries_;
  std::string text_;           // keys and values
  std::uint32_t garbage_ = 0;  // bytes of text_ nothing refers to
  std::uint32_t typed_ = 0;    // entries with a type
  std::uint32_t valued_ = 0;   // entries with a value
  std::uint32_t marked_ = 0;   // entries with a mark
  std::uint32_t version_ = 0;
  mutable std::uint32_t hint_ = 0;  // where the next search looks first
  // A hash index for stores of many entries, and the names of unusual types: only few
  // stores need either.
  struct Extra;
  Extra& extra() const;
  mutable std::unique_ptr<Extra> extra_;
};

// ---- the three views a node shows

// Key -> value text of every scalar entry.
class plistValueMap {
 public:
  explicit plistValueMap(plistEntries& store) : store_(&store) {}
  plistValueMap(const plistValueMap&) = delete;
  plistValueMap& operator=(const plistValueMap&) = delete;

  bool HasKey(std::string_view key) const;
  // The value under `key`, or nothing. Valid until the node changes.
  std::optional<std::string_view> Find(std::string_view key) const;
  std::string Lookup(std::string_view key, std::string_view fallback = {}) const;
  // Adds the key, or replaces the value of an existing key in place.
  void Set(std::string_view key, std::string_view value);
  bool Remove(std::string_view key);
  void Clear();
  std::size_t Count() const { return store_->ValuedCount(); }

 private:
  plistEntries* store_;
};

// Key -> type name of every entry; its order is the write order.
class plistTypeMap {
 public:
  // One entry as iteration shows it.
  struct View {
    std::string key;
    const std::string& value;
  };
  class Iterator {
   public:
    Iterator(const plistEntries* store, std::size_t ordinal) : store_(store), ordinal_(ordinal) {}
    View operator*() const;
    Iterator& operator++() {
      ++ordinal_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return ordinal_ != other.ordinal_; }

   private:
    const plistEntries* store_;
    std::size_t ordinal_;
  };

  explicit plistTypeMap(plistEntries& store) : store_(&store) {}
  plistTypeMap(const plistTypeMap&) = delete;
  plistTypeMap& operator=(const plistTypeMap&) = delete;

  bool HasKey(std::string_view key) const;
  // The type name of `key`, or nullptr.
  const std::string* Find(std::string_view key) const;
  std::string Lookup(std::string_view key, std::string_view fallback = {}) const;
  // Adds the key at the end, or replaces the type of an existing key in place.
  void Set(std::string_view key, std::string_view type);
  bool Remove(std::string_view key);
  void Clear();
  std::size_t Count() const { return store_->TypedCount(); }
  View At(std::size_t position) const { return *Iterator(store_, position); }
  Iterator begin() const { return Iterator(store_, 0); }
  Iterator end() const { return Iterator(store_, store_->TypedCount()); }
  std::uint64_t Version() const { return store_->Version(); }

 private:
  plistEntries* store_;
};

// Key -> search mark.
class plistMarks {
 public:
  // What `searched[key]` gives: the mark, made false when the key had none.
  class Mark {
   public:
    Mark(plistEntries& store, std::size_t at) : store_(&store), at_(at) {}
    Mark& operator=(bool mark) {
      store_->SetMark(at_, mark);
      return *this;
    }
    operator bool() const { return store_->Mark(at_); }

   private:
    plistEntries* store_;
    std::size_t at_;
  };

  explicit plistMarks(plistEntries& store) : store_(&store) {}
  plistMarks(const plistMarks&) = delete;
  plistMarks& operator=(const plistMarks&) = delete;

  Mark operator[](std::string_view key);
  // std::out_of_range when the key has no mark.
  bool at(std::string_view key) const;
  std::size_t count(std::string_view key) const;
  std::size_t size() const { return store_->MarkedCount(); }
  bool empty() const { return size() == 0; }
  void clear() { store_->ClearMarks(); }

 private:
  plistEntries* store_;
};
