/*
 * Keeps all the entries of a node in one vector of fixed-size records, and keeps their key and
 * value texts in one shared string, which the records address by offset and size. A replaced or
 * dropped text stays in the string as counted garbage, and Append compacts the string before it
 * grows once that garbage is large, which rewrites every record's offsets. Find first tries the
 * position after its last hit, then scans a small store, or else builds a hash index of positions
 * that erasing, moving or renaming entries invalidates. Giving an untyped entry a type rotates it
 * to the end, so the typed entries stand in the order they were typed. The three view classes turn
 * map-like calls into position-based calls and drop an entry once it holds no type, value or mark.
 */
#include "plist/plistEntries.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

// Stores of more entries than this are searched through a hash index.
constexpr std::size_t kIndexThreshold = 32;

// Views for CodeOf, which may run while static objects elsewhere are made.
constexpr std::string_view kTypeNameViews[] = {"",     "string",  "integer", "real", "date",
                                               "data", "boolean", "dict",    "array"};

}  // namespace

// Positions of the entries, found by the key text they hold.
struct plistEntries::Index {
  // Hashes a key text or a stored position the same way, by the key text at that position, so the
  // set can be searched with a string_view and no string has to be built.
  struct Hash {
    using is_transparent = void;
    const plistEntries* store;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
    // A position hashes as its current key text, so the set is stale once keys change or positions
    // shift; Unindex is called in those cases.
    std::size_t operator()(std::uint32_t at) const { return (*this)(store->Key(at)); }
  };
  struct Equal {
    using is_transparent = void;
    const plistEntries* store;
    // Two stored positions are equal only when they are the same position; two entries never share
    // a key, because Add requires the key to be absent.
    bool operator()(std::uint32_t a, std::uint32_t b) const { return a == b; }
    bool operator()(std::string_view key, std::uint32_t at) const { return store->Key(at) == key; }
    bool operator()(std::uint32_t at, std::string_view key) const { return store->Key(at) == key; }
  };

  explicit Index(const plistEntries* store) : set(0, Hash{store}, Equal{store}) {}

  std::unordered_set<std::uint32_t, Hash, Equal> set;
  // Stays false until Find fills the set; Unindex sets it back to false, and IndexAdded updates
  // only a valid set.
  bool valid = false;
};

struct plistEntries::Extra {
  std::unique_ptr<Index> index;
  // Names of kOtherType entries, keyed by key text rather than position, so rotating an entry
  // leaves them in place but renaming its key does not; std::less<> allows lookups by string_view.
  std::map<std::string, std::string, std::less<>> others;
};

// The const method creates the block on first use, which is why extra_ is mutable; Find relies on
// this.
plistEntries::Extra& plistEntries::extra() const {
  if (!extra_) extra_ = std::make_unique<Extra>();
  return *extra_;
}

plistEntries::plistEntries() = default;
plistEntries::~plistEntries() = default;

// Only the names for codes 1 through 8 are compared, so any other text gives kOtherType.
std::uint8_t plistEntries::CodeOf(std::string_view type) {
  for (std::uint8_t code = kString; code <= kArray; ++code) {
    if (kTypeNameViews[code] == type) return code;
  }
  return kOtherType;
}

const std::string& plistEntries::NameOf(std::uint8_t code) {
  static const std::string kTypeNames[] = {"",     "string",  "integer", "real", "date",
                                           "data", "boolean", "dict",    "array"};
  // Codes at or above kOtherType fall back to index 0; TypeName takes the name of a kOtherType
  // entry from OtherName instead.
  return kTypeNames[code < kOtherType ? code : 0];
}

void plistEntries::ShrinkToFit() {
  // Compacts first, so the capacity given back no longer holds dead text.
  if (garbage_ > 0) Compact();
  entries_.shrink_to_fit();
  text_.shrink_to_fit();
}

void plistEntries::Clear() {
  // Swapping with empty temporaries frees the capacity, which clear() would keep.
  std::vector<Entry>().swap(entries_);
  std::string().swap(text_);
  garbage_ = typed_ = valued_ = marked_ = 0;
  hint_ = 0;
  extra_.reset();
  ++version_;
}

// ---- text

std::uint32_t plistEntries::Append(std::string_view text) {
  // The text may be part of this very buffer, which appending can move.
  if (Holds(text)) {
    // The copy lies outside text_, so the recursive call appends it directly.
    const std::string copy(text);
    return Append(copy);
  }
  // Compacts only when garbage exceeds both 256 bytes and half the buffer. For example, 300 dead
  // bytes in a 500-byte buffer compact, but 300 in 1000 do not. The offset returned below is taken
  // after compacting, so it is current.
  if (garbage_ > 256 && garbage_ > text_.size() / 2) Compact();
  const auto at = static_cast<std::uint32_t>(text_.size());
  text_.append(text);
  return at;
}

// Only counts the bytes; they stay in text_ until Compact.
void plistEntries::Forget(std::uint32_t size) { garbage_ += size; }

// Copies each entry's key, then its value, into a new string in entry order, so nothing
// unreferenced survives. The reserve is exact because garbage_ counts every dead byte.
void plistEntries::Compact() {
  std::string kept;
  kept.reserve(text_.size() - garbage_);
  for (Entry& e : entries_) {
    const auto keyAt = static_cast<std::uint32_t>(kept.size());
    kept.append(text_, e.keyAt, e.keySize);
    e.keyAt = keyAt;
    if ((e.flags & kHasValue) != 0) {
      const auto valueAt = static_cast<std::uint32_t>(kept.size());
      kept.append(text_, e.valueAt, e.valueSize);
      e.valueAt = valueAt;
    } else {
      e.valueAt = e.valueSize = 0;
    }
  }
  text_.swap(kept);
  garbage_ = 0;
}

// ---- finding and adding

std::size_t plistEntries::Find(std::string_view key) const {
  auto matches = [&](std::size_t at) {
    const Entry& e = entries_[at];
    // Comparing sizes first rejects most entries without reading their text.
    if (e.keySize != key.size()) return false;
    const char* text = text_.data() + e.keyAt;
    // Keys are short: compared here rather than through a call.
    if (key.size() > 24) return std::memcmp(text, key.data(), key.size()) == 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (text[i] != key[i]) return false;
    }
    return true;
  };
  // Keys are mostly asked for in the order in which they stand.
  if (hint_ < entries_.size() && matches(hint_)) return hint_++;
  // Stores of up to 32 entries are scanned in order and never build an index.
  if (entries_.size() <= kIndexThreshold) {
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (matches(at)) {
        // The next search checks the following position first. For example, a hit at 5 makes the
        // next search try 6. The indexed path below leaves the hint alone.
        hint_ = static_cast<std::uint32_t>(at + 1);
        return at;
      }
    }
    return npos;
  }
  // The index is created on the first search of a large store and rebuilt whole whenever it has
  // been invalidated.
  if (!extra().index) extra_->index = std::make_unique<Index>(this);
  Index* index = extra_->index.get();
  if (!index->valid) {
    index->set.clear();
    index->set.reserve(entries_.size());
    for (std::size_t at = 0; at < entries_.size(); ++at)
      index->set.insert(static_cast<std::uint32_t>(at));
    index->valid = true;
  }
  // Searches by the string_view itself through the transparent Hash and Equal.
  auto found = index->set.find(key);
  return found == index->set.end() ? npos : *found;
}

void plistEntries::IndexAdded(std::size_t at) {
  // Adding at the end shifts no other position, so one insert keeps a valid index exact; an
  // invalid one waits for Find to rebuild it.
  if (extra_ && extra_->index && extra_->index->valid)
    extra_->index->set.insert(static_cast<std::uint32_t>(at));
}

// Keeps the Index object but empties it, so the next search of a large store rebuilds it.
void plistEntries::Unindex() {
  if (extra_ && extra_->index) {
    extra_->index->valid = false;
    extra_->index->set.clear();
  }
}

std::size_t plistEntries::Add(std::string_view key) {
  Entry e;
  // Does not check for an existing key. Append may compact, but the new entry is not in entries_
  // yet, and its offset is taken after compacting.
  e.keyAt = Append(key);
  e.keySize = static_cast<std::uint32_t>(key.size());
  // Small steps while small: most nodes hold a few entries and never grow again.
  if (entries_.size() == entries_.capacity())
    entries_.reserve(std::max<std::size_t>(4, entries_.size() + entries_.size() / 2));
  entries_.push_back(e);
  IndexAdded(entries_.size() - 1);
  return entries_.size() - 1;
}

std::size_t plistEntries::FindOrAdd(std::string_view key) {
  const std::size_t at = Find(key);
  return at != npos ? at : Add(key);
}

std::size_t plistEntries::AddWithValue(std::string_view key, std::string_view value) {
  // Adding the key may move the text that `value` is part of.
  if (Holds(value)) {
    const std::string copy(value);
    return AddWithValue(key, copy);
  }
  // The new entry has no value yet, so SetValue takes its appending branch and counts it in
  // valued_.
  const std::size_t at = Add(key);
  SetValue(at, value);
  return at;
}

void plistEntries::Erase(std::size_t at) {
  Entry& e = entries_[at];
  // The entry's texts become garbage, and its counters are updated while it still exists.
  // ClearType must also run before the erase, because it reads the key to remove an unusual type
  // name.
  Forget(e.keySize + ((e.flags & kHasValue) != 0 ? e.valueSize : 0));
  if (e.type != kNoType) ClearType(at);
  if ((e.flags & kHasValue) != 0) --valued_;
  if ((e.flags & kHasMark) != 0) --marked_;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
  // Erasing shifts every later position down by one, so the index is stale.
  Unindex();
}

void plistEntries::DropIfEmpty(std::size_t at) {
  const Entry& e = entries_[at];
  // Flags of zero mean neither a value nor a mark, because kMark is never left set without
  // kHasMark.
  if (e.type == kNoType && e.flags == 0) Erase(at);
}

// ---- parts of an entry

void plistEntries::SetValue(std::size_t at, std::string_view value) {
  Entry& e = entries_[at];
  // A value no longer than the current one overwrites it in place. For example, replacing 10 bytes
  // with 4 leaves 6 bytes of garbage. A longer or first value is appended instead.
  if ((e.flags & kHasValue) != 0 && value.size() <= e.valueSize) {
    // In place; what is left over is garbage. (std::memmove: the value may overlap.)
    std::memmove(text_.data() + e.valueAt, value.data(), value.size());
    Forget(e.valueSize - static_cast<std::uint32_t>(value.size()));
    e.valueSize = static_cast<std::uint32_t>(value.size());
    return;
  }
  const bool had = (e.flags & kHasValue) != 0;
  const std::uint32_t oldSize = had ? e.valueSize : 0;
  // Appending may compact the text; the old value is kept until it is replaced here.
  const std::uint32_t valueAt = Append(value);
  Entry& moved = entries_[at];
  moved.valueAt = valueAt;
  moved.valueSize = static_cast<std::uint32_t>(value.size());
  moved.flags |= kHasValue;
  if (had) {
    // The old bytes are counted as garbage only after the entry points at the new text.
    Forget(oldSize);
  } else {
    ++valued_;
  }
}

void plistEntries::ClearValue(std::size_t at) {
  Entry& e = entries_[at];
  // Does not drop the entry; callers follow with DropIfEmpty when they need that.
  if ((e.flags & kHasValue) == 0) return;
  Forget(e.valueSize);
  e.valueAt = e.valueSize = 0;
  e.flags &= static_cast<std::uint8_t>(~kHasValue);
  --valued_;
}

const std::string& plistEntries::OtherName(std::size_t at) const {
  // Valid only for a kOtherType entry, whose name is stored under its key text.
  return extra_->others.find(Key(at))->second;
}

std::size_t plistEntries::TakeTypedPlace(std::size_t at) {
  ++typed_;
  ++version_;
  // Rotating moves the entry to the end and shifts the later entries down by one. For example,
  // typing a in [a,b,c] gives [b,c,a] and returns 2, so it follows every entry typed before it.
  if (at + 1 != entries_.size()) {
    std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(at),
                entries_.begin() + static_cast<std::ptrdiff_t>(at) + 1, entries_.end());
    at = entries_.size() - 1;
    Unindex();
  }
  return at;
}

std::size_t plistEntries::SetTypeCode(std::size_t at, std::uint8_t code) {
  const std::uint8_t old = entries_[at].type;
  if (old == code) return at;
  // Unusual names, and leaving the usual names, go through SetType, which maintains the others
  // map; a change between two usual codes only rewrites the code.
  if (old == kOtherType || code == kOtherType || code == kNoType) return SetType(at, NameOf(code));
  if (old == kNoType) at = TakeTypedPlace(at);
  entries_[at].type = code;
  return at;
}

std::size_t plistEntries::SetType(std::size_t at, std::string_view type) {
  const std::uint8_t code = CodeOf(type);
  // `type` may be the name about to be dropped here.
  std::string other(code == kOtherType ? type : std::string_view());
  // An old unusual name is erased by key text, then re-added below if the new name is also
  // unusual.
  if (entries_[at].type == kOtherType) extra_->others.erase(extra_->others.find(Key(at)));
  // Only untyped entries move; an entry that already has a type keeps its place when the type
  // changes.
  if (entries_[at].type == kNoType) at = TakeTypedPlace(at);
  entries_[at].type = code;
  if (code == kOtherType) {
    extra().others[std::string(Key(at))] = std::move(other);
  }
  return at;
}

void plistEntries::ClearType(std::size_t at) {
  Entry& e = entries_[at];
  if (e.type == kNoType) return;
  // The name is erased while the key is still readable; the entry keeps its position.
  if (e.type == kOtherType) extra_->others.erase(extra_->others.find(Key(at)));
  e.type = kNoType;
  --typed_;
  ++version_;
}

void plistEntries::SetMark(std::size_t at, bool mark) {
  Entry& e = entries_[at];
  // marked_ counts entries that have a mark, so only the first mark of an entry counts; kMark
  // holds its value.
  if ((e.flags & kHasMark) == 0) ++marked_;
  e.flags |= kHasMark;
  if (mark) {
    e.flags |= kMark;
  } else {
    e.flags &= static_cast<std::uint8_t>(~kMark);
  }
}

void plistEntries::ClearMark(std::size_t at) {
  Entry& e = entries_[at];
  if ((e.flags & kHasMark) == 0) return;
  e.flags &= static_cast<std::uint8_t>(~(kHasMark | kMark));
  --marked_;
}

std::size_t plistEntries::TypedAtAmongOthers(std::size_t ordinal) const {
  for (std::size_t at = 0; at < entries_.size(); ++at) {
    // Counts the typed entries until the wanted one. For example, with [none, string, none, dict],
    // ordinal 1 gives position 3. Iteration calls this for every item, so walking a mixed store
    // costs quadratic time.
    if (entries_[at].type != kNoType && ordinal-- == 0) return at;
  }
  return npos;
}

// ---- whole stores

void plistEntries::ClearTypes() {
  // Walks backward so that an erase by DropIfEmpty shifts only positions already visited.
  for (std::size_t at = entries_.size(); at-- > 0;) {
    ClearType(at);
    DropIfEmpty(at);
  }
}

void plistEntries::ClearValues() {
  for (std::size_t at = entries_.size(); at-- > 0;) {
    ClearValue(at);
    DropIfEmpty(at);
  }
}

void plistEntries::ClearMarks() {
  if (marked_ == 0) return;
  for (std::size_t at = entries_.size(); at-- > 0;) {
    ClearMark(at);
    DropIfEmpty(at);
  }
}

void plistEntries::RenameKeys(
    const std::function<bool(const std::string& key, std::string& renamed)>& rename) {
  // Marks belong to key texts and stay with them; unusual type names go with their
  // entries. Both are taken off first and put back after.
  std::vector<std::pair<std::string, bool>> marks;
  if (marked_ > 0) {
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (HasMark(at)) marks.emplace_back(std::string(Key(at)), Mark(at));
    }
    // ClearMarks also drops entries that held only a mark, so the unusual types are collected
    // after it, by their new positions.
    ClearMarks();
  }
  std::vector<std::pair<std::size_t, std::string>> others;
  if (extra_ && !extra_->others.empty()) {
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      // Copies each name into a string before the map holding it is cleared.
      if (entries_[at].type == kOtherType) others.emplace_back(at, TypeName(at));
    }
    // Emptied because the map is keyed by the old key texts.
    extra_->others.clear();
  }
  std::string key, renamed;
  bool changed = false;
  for (std::size_t at = 0; at < entries_.size(); ++at) {
    key.assign(Key(at));
    if (!rename(key, renamed)) continue;
    const std::uint32_t oldSize = entries_[at].keySize;
    // The new key is appended before the old bytes are counted as garbage, so the entry never
    // points at forgotten text.
    const std::uint32_t keyAt = Append(renamed);
    Forget(oldSize);
    entries_[at].keyAt = keyAt;
    entries_[at].keySize = static_cast<std::uint32_t>(renamed.size());
    changed = true;
  }
  // Re-keys each unusual name under its entry's new key text.
  for (auto& [at, type] : others) extra().others[std::string(Key(at))] = std::move(type);
  if (changed) {
    ++version_;
    // Positions hash by key text, so renamed keys make the index stale.
    Unindex();
  }
  // Puts each mark back on its old key text; when no entry holds that text any more, FindOrAdd
  // adds an entry holding only the mark.
  for (const auto& [k, mark] : marks) SetMark(FindOrAdd(k), mark);
}

// ---- the views

bool plistValueMap::HasKey(std::string_view key) const {
  const std::size_t at = store_->Find(key);
  // An entry may exist for a type or a mark alone, which does not count as a key here.
  return at != plistEntries::npos && store_->HasValue(at);
}

std::optional<std::string_view> plistValueMap::Find(std::string_view key) const {
  const std::size_t at = store_->Find(key);
  if (at == plistEntries::npos || !store_->HasValue(at)) return std::nullopt;
  // The view points into text_, so any later append or compaction can invalidate it.
  return store_->Value(at);
}

std::string plistValueMap::Lookup(std::string_view key, std::string_view fallback) const {
  return std::string(Find(key).value_or(fallback));
}

void plistValueMap::Set(std::string_view key, std::string_view value) {
  const std::size_t at = store_->Find(key);
  if (at != plistEntries::npos) {
    store_->SetValue(at, value);
  } else {
    // A new key gets an untyped entry, so the order of types is not touched.
    store_->AddWithValue(key, value);
  }
}

bool plistValueMap::Remove(std::string_view key) {
  const std::size_t at = store_->Find(key);
  if (at == plistEntries::npos || !store_->HasValue(at)) return false;
  store_->ClearValue(at);
  // Drops the entry once it holds no type or mark either.
  store_->DropIfEmpty(at);
  return true;
}

void plistValueMap::Clear() { store_->ClearValues(); }

plistTypeMap::View plistTypeMap::Iterator::operator*() const {
  // Maps the ordinal to a position on every dereference; the value refers to a name in the NameOf
  // table or the others map.
  const std::size_t at = store_->TypedAt(ordinal_);
  return View{std::string(store_->Key(at)), store_->TypeName(at)};
}

bool plistTypeMap::HasKey(std::string_view key) const {
  const std::size_t at = store_->Find(key);
  return at != plistEntries::npos && store_->HasType(at);
}

const std::string* plistTypeMap::Find(std::string_view key) const {
  const std::size_t at = store_->Find(key);
  if (at == plistEntries::npos || !store_->HasType(at)) return nullptr;
  return &store_->TypeName(at);
}

std::string plistTypeMap::Lookup(std::string_view key, std::string_view fallback) const {
  const std::string* type = Find(key);
  return type ? *type : std::string(fallback);
}

void plistTypeMap::Set(std::string_view key, std::string_view type) {
  // A new key is added untyped at the end and then typed there, so it becomes the last typed
  // entry.
  store_->SetType(store_->FindOrAdd(key), type);
}

bool plistTypeMap::Remove(std::string_view key) {
  const std::size_t at = store_->Find(key);
  if (at == plistEntries::npos || !store_->HasType(at)) return false;
  store_->ClearType(at);
  store_->DropIfEmpty(at);
  return true;
}

void plistTypeMap::Clear() { store_->ClearTypes(); }

plistMarks::Mark plistMarks::operator[](std::string_view key) {
  // Like std::map, reading through operator[] creates a false mark, and an entry if needed. The
  // returned Mark keeps a position that stays valid only until entries move.
  const std::size_t at = store_->FindOrAdd(key);
  if (!store_->HasMark(at)) store_->SetMark(at, false);
  return Mark(*store_, at);
}

bool plistMarks::at(std::string_view key) const {
  const std::size_t found = store_->Find(key);
  if (found == plistEntries::npos || !store_->HasMark(found))
    throw std::out_of_range("no search mark for the key");
  return store_->Mark(found);
}

std::size_t plistMarks::count(std::string_view key) const {
  const std::size_t at = store_->Find(key);
  // Gives 1 only when the entry exists and has a mark.
  return at != plistEntries::npos && store_->HasMark(at) ? 1 : 0;
}
