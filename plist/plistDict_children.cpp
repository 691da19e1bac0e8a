// The children: dictionary and array children, packed children, appends, removal,
// the cursor and lists.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plist/plist.h"
#include "plist/plistDict_p.h"
#include "plist/plistNumbers.h"

namespace {

using plistdict::ColorText;
using plistdict::DateText;
using plistdict::IsContainerType;
using plistdict::PackedLeaf;
using plistdict::PutHead;
using plistdict::PutText;
using plistdict::Same;
using plistdict::Seal;
using plistnum::Numeral;
using plistnum::ReadsAsWholeNumber;

// Child lookups by key get a hash index above this many children.
constexpr std::size_t kChildIndexThreshold = 32;

}  // namespace

// Gives the new child its array flag, its parent and the document's rootClass, and adds it as a
// live node. While a document is loading, the previous child is finished by this point, so it is
// packed first.
void plistDict::AttachChild(const std::string& key, const std::shared_ptr<plistDict>& node,
                            bool arrayNode) {
  node->isArray = arrayNode;
  node->parent = weak_from_this();
  node->rootClass = rootClass;
  // While a file is read, the child before this one is complete.
  if (plist* doc = Document(); doc != nullptr && doc->loading_ && !children.empty()) {
    // Grandchildren are packed before the previous child itself, because PackChild refuses any
    // node that still has children.
    if (children.back().node) PackLeaves(*children.back().node);
    // Only a scalar-only node that nothing else holds gets packed. Otherwise PackChild returns
    // false and the child stays live.
    PackChild(children.size() - 1);
  }
  PushChild(key, plistChild{node, nullptr});
}

// Returns the child at a position, unpacking it into a live node the first time. The reference
// points into `children`, so a later push or erase can leave it dangling.
const std::shared_ptr<plistDict>& plistDict::ChildAt(std::size_t position) {
  plistChild& slot = children[position];
  // An already live slot is returned as it is.
  if (slot.node) return slot.node;
  // Rebuilds the node from the packed form: name from `childrenNames`, then isArray, indexOf and
  // each entry's key, value and type, in packed order. An entry packed with kNoType gets no type.
  PackedLeaf leaf(slot.packed.get());
  auto node = std::make_shared<plistDict>();
  node->name = childrenNames[position];
  node->isArray = leaf.isArray;
  node->indexOf = leaf.indexOf;
  node->parent = weak_from_this();
  node->rootClass = rootClass;
  for (std::size_t i = 0; i < leaf.count; ++i) {
    const PackedLeaf::Entry e = leaf.Next();
    std::size_t at = node->entries_.Add(e.key);
    if (e.hasValue) node->entries_.SetValue(at, e.value);
    if (e.code != plistEntries::kNoType) node->entries_.SetType(at, PackedLeaf::TypeName(e));
  }
  // From here on the slot holds the node and no packed bytes, so ChildAt and PackChild never see
  // both set.
  slot.node = std::move(node);
  slot.packed.reset();
  return slot.node;
}

// Packs a live child into bytes and drops its node. It refuses (false) whenever unpacking would
// not give back the same state: another owner of the node, children of its own, a name unlike its
// slot's, a moved cursor, eof, or marked entries.
bool plistDict::PackChild(std::size_t position) {
  plistChild& slot = children[position];
  const plistDict* node = slot.node.get();
  if (node == nullptr || slot.node.use_count() != 1 || !node->children.empty() ||
      node->name != childrenNames[position] || node->currentIndex != 0 || node->eof ||
      node->entries_.MarkedCount() != 0) {
    return false;
  }
  std::string body;
  const plistEntries& entries = node->entries_;
  // For example, an array with indexOf 1 and two entries starts its body with the numbers 1, 2, 2,
  // since indexOf is zigzag-coded.
  PutHead(body, node->isArray, node->indexOf, entries.Size());
  for (std::size_t at = 0; at < entries.Size(); ++at) {
    PutText(body, entries.Key(at));
    const std::uint8_t code = entries.TypeCode(at);
    body.push_back(static_cast<char>(code));
    if (code == plistEntries::kOtherType) PutText(body, entries.TypeName(at));
    body.push_back(entries.HasValue(at) ? 1 : 0);
    if (entries.HasValue(at)) PutText(body, entries.Value(at));
  }
  // Seal puts the body's size in front of it.
  slot.packed = Seal(body);
  slot.node.reset();
  return true;
}

// Packs, depth first, every live child below `node` that PackChild accepts, then drops spare
// capacity, since a loaded tree is kept for long.
void plistDict::PackLeaves(plistDict& node) {
  for (std::size_t j = 0; j < node.children.size(); ++j) {
    if (!node.children[j].node) continue;
    PackLeaves(*node.children[j].node);
    node.PackChild(j);
  }
  // Runs for every node reached, even one whose children stayed live.
  node.entries_.ShrinkToFit();
  node.children.shrink_to_fit();
  node.childrenNames.shrink_to_fit();
}

// Returns the entry position of `key` when its child already holds `list[from..to]` packed exactly
// as AttachPackedStrings would write it, else npos. Only the last child is checked. A numeric key
// is refused, because Remove(string) would route it to element removal.
std::size_t plistDict::HoldsPackedStrings(const std::string& key,
                                          const std::vector<std::string>& list, std::size_t from,
                                          std::size_t to) const {
  long long number;
  if (children.empty() || children.back().node || childrenNames.back() != key ||
      ReadsAsWholeNumber(key, number))
    return npos;
  // Its entry must be the last one, so that taking it out and adding it anew would
  // put it back in its place, and its child the only one under the key.
  const std::size_t at = entries_.Find(key);
  if (at == npos || entries_.TypeCode(at) != plistEntries::kArray ||
      entries_.TypedAt(entries_.TypedCount() - 1) != at ||
      FirstChildPosition(key) != children.size() - 1)
    return npos;
  // Worked example: list {"a","b","c"}, from 1, to 2 gives count 2, so the packed array must hold
  // "0"→"b" and "1"→"c" with indexOf 1. When to < from, or to is past the list, count is 0.
  const std::size_t count = from <= to && to < list.size() ? to - from + 1 : 0;
  PackedLeaf leaf(children.back().packed.get());
  // An unpacked child, or one of another shape, fails here before any entry is read.
  if (!leaf.isArray || leaf.count != count || leaf.indexOf != static_cast<std::int64_t>(count) - 1)
    return npos;
  for (std::size_t i = 0; i < count; ++i) {
    const PackedLeaf::Entry e = leaf.Next();
    char digits[24];
    // 24 characters hold any size_t numeral, so the conversion cannot run out of room.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i);
    if (e.code != plistEntries::kString || !e.hasValue || !Same(e.value, list[from + i]) ||
        !Same(e.key, std::string_view(digits, static_cast<std::size_t>(end - digits))))
      return npos;
  }
  return at;
}

// Appends a packed array of string elements keyed "0", "1", … without ever building its node. Its
// bytes match what PackChild would make of an array filled by AppendString.
void plistDict::AttachPackedStrings(const std::string& key, const std::vector<std::string>& list,
                                    std::size_t from, std::size_t to) {
  std::string body;
  const std::size_t count = from <= to && to < list.size() ? to - from + 1 : 0;
  // indexOf as AppendString leaves it: the last index appended, -1 without any.
  PutHead(body, true, static_cast<std::int64_t>(count) - 1, count);
  for (std::size_t i = 0; i < count; ++i) {
    PutText(body, Numeral(static_cast<long long>(i)));
    body.push_back(static_cast<char>(plistEntries::kString));
    body.push_back(1);
    PutText(body, list[from + i]);
  }
  PushChild(key, plistChild{nullptr, Seal(body)});
}

// Adds a child to both parallel vectors; `children` and `childrenNames` always keep the same
// length.
void plistDict::PushChild(const std::string& key, plistChild child) {
  // Once set, childRepeated_ stays set until Clear.
  if (!childRepeated_ && FirstChildPosition(key) != npos) childRepeated_ = true;
  children.push_back(std::move(child));
  childrenNames.push_back(key);
  // try_emplace keeps the first position of a repeated key, matching the linear scan in
  // FirstChildPosition.
  if (side_ && side_->childIndexValid) side_->childIndex.try_emplace(key, children.size() - 1);
}

void plistDict::Clear() {
  entries_.Clear();
  // Swapping with an empty vector also releases capacity, which clear() would keep.
  std::vector<plistChild>().swap(children);
  std::vector<std::string>().swap(childrenNames);
  side_.reset();
  // The cached "known sorted" version is reset, so ArrayOrder checks the order again.
  sortedVersion_ = static_cast<std::uint32_t>(-1);
  childRepeated_ = false;
  appendsInOrder_ = false;
  indexOf = -1;
  currentIndex = 0;
  eof = false;
}

void plistDict::SetElementSource(std::shared_ptr<plistElementSource> source) {
  // Clearing a source that was never set does not create the side data.
  if (!source && !side_) return;
  side().elements = std::move(source);
}

void plistDict::DetachChildrenNamed(std::string_view key) {
  // Walks backwards, so each erase shifts only positions that were already visited.
  for (std::size_t j = childrenNames.size(); j-- > 0;) {
    if (childrenNames[j] == key) DetachChildAt(j);
  }
}

void plistDict::DetachChildAt(std::size_t position) {
  if (position >= children.size()) return;
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
  childrenNames.erase(childrenNames.begin() + static_cast<std::ptrdiff_t>(position));
  // Erasing shifts later positions, so the hash index must be rebuilt on next use.
  if (side_) side_->childIndexValid = false;
}

// Gives the first position of a child under `key`, or npos. Up to 32 children it scans; above that
// it rebuilds a hash index lazily whenever it is marked invalid.
std::size_t plistDict::FirstChildPosition(std::string_view key) const {
  if (children.size() <= kChildIndexThreshold) {
    for (std::size_t j = 0; j < childrenNames.size(); ++j) {
      if (childrenNames[j] == key) return j;
    }
    return npos;
  }
  Side& s = side();
  if (!s.childIndexValid) {
    s.childIndex.clear();
    s.childIndex.reserve(childrenNames.size());
    for (std::size_t j = 0; j < childrenNames.size(); ++j)
      s.childIndex.try_emplace(childrenNames[j], j);
    s.childIndexValid = true;
  }
  auto it = s.childIndex.find(key);
  return it == s.childIndex.end() ? npos : it->second;
}

// Returns the child under `key`, adding an empty dictionary when there is none. If the key already
// holds a scalar, AddChild refuses it and nullptr comes back.
std::shared_ptr<plistDict> plistDict::child(const std::string& key) {
  std::size_t at = FirstChildPosition(key);
  if (at != npos) return ChildAt(at);
  AddChild(key);
  at = FirstChildPosition(key);
  return at != npos ? ChildAt(at) : nullptr;
}

std::shared_ptr<plistDict> plistDict::index(std::int32_t i) {
  // 16 characters hold any int32 numeral, "-2147483648" included. Unlike child(), a missing
  // element is not created.
  char digits[16];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i);
  std::size_t at =
      FirstChildPosition(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  return at != npos ? ChildAt(at) : nullptr;
}

// Reserves `key` for a new dictionary or array. If the key already has a type, it sets an error
// naming `what` and returns false.
bool plistDict::ClaimContainerKey(const std::string& key, std::string_view type,
                                  std::string_view what) {
  ClearError();
  if (types.HasKey(key)) {
    SetError(true, std::string(what) + " exists: " + key + " already exists");
    return false;
  }
  // Reuses an existing untyped entry or adds one, gives it the container type and clears its mark.
  entries_.SetMark(entries_.SetType(entries_.FindOrAdd(key), type), false);
  return true;
}

void plistDict::AddChild(const std::string& key) {
  if (!ClaimContainerKey(key, "dict", "Child")) return;
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, false);
}

bool plistDict::AddArray(const std::string& key) {
  if (!ClaimContainerKey(key, "array", "Array")) return false;
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, true);
  return true;
}

bool plistDict::CheckArray() {
  ClearError();
  if (!isArray) SetError(true, name + " is not an array");
  return isArray;
}

// Chooses the key for the next array element, stores its entry position in `at`, moves indexOf to
// it, and records whether the append keeps the elements in order.
std::string plistDict::NextElementKey(std::size_t& at) {
  long long next = count();
  std::string key = Numeral(next);
  // Elements "0" to the last, in order and nothing else: the next numeral is new, and
  // the elements stay in order.
  const std::size_t size = entries_.Size();
  // When plain, the numeral of count() is known to be unused, so no lookup is needed.
  const bool plain =
      size == 0 || (size == entries_.TypedCount() && sortedVersion_ == entries_.Version() &&
                    entries_.Key(size - 1) == Numeral(next - 1));
  at = plain ? npos : entries_.Find(key);
  // Worked example: keys "0" and "2" give count 2, and "2" is taken. The highest element is 2, so
  // the new key is "3".
  if (at != npos && entries_.HasType(at)) {
    // Keys have gaps (a damaged file): go past the highest element instead.
    long long highest = -1;
    for (std::size_t p = 0; p < entries_.Size(); ++p) {
      long long n;
      if (entries_.HasType(p) && ReadsAsWholeNumber(entries_.Key(p), n))
        highest = std::max(highest, n);
    }
    next = highest + 1;
    key = Numeral(next);
    at = entries_.Find(key);
  }
  // A found entry without a type is reused rather than added again.
  if (at == npos) at = entries_.Add(key);
  // Clamped so an int32 indexOf never wraps on a huge element count.
  indexOf = static_cast<std::int32_t>(
      std::min<long long>(next, std::numeric_limits<std::int32_t>::max()));
  appendsInOrder_ = plain;
  return key;
}

// Sets the type of an appended entry. After an in-order append, the new version is recorded as
// sorted, so ArrayOrder skips its sort.
std::size_t plistDict::TypeAppended(std::size_t at, std::uint8_t code) {
  at = entries_.SetTypeCode(at, code);
  if (appendsInOrder_) sortedVersion_ = entries_.Version();
  return at;
}

// Appends one scalar element to an array. On a dictionary it only sets the error.
void plistDict::AppendScalar(std::string_view type, std::string_view value) {
  if (!CheckArray()) return;
  std::size_t at;
  NextElementKey(at);
  entries_.SetValue(TypeAppended(at, plistEntries::CodeOf(type)), value);
}

void plistDict::AppendString(const std::string& value) { AppendScalar("string", value); }
void plistDict::AppendInteger(std::int32_t value) { AppendScalar("integer", Numeral(value)); }
void plistDict::AppendBoolean(bool value) { AppendScalar("boolean", value ? "true" : "false"); }
void plistDict::AppendDouble(double value) { AppendScalar("real", plistnum::DoubleText(value)); }
void plistDict::AppendData(const std::string& value) { AppendScalar("data", value); }
void plistDict::AppendDate(const plistDate& value) {
  AppendScalar("date", DateText(value, &plistDict::MakeTwo));
}
void plistDict::AppendColor(const plistColor& value) { AppendScalar("string", ColorText(value)); }

void plistDict::AppendDict() {
  if (!CheckArray()) return;
  std::size_t at;
  std::string key = NextElementKey(at);
  TypeAppended(at, plistEntries::kDict);
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, false);
}

void plistDict::AppendArray() {
  if (!CheckArray()) return;
  std::size_t at;
  std::string key = NextElementKey(at);
  TypeAppended(at, plistEntries::kArray);
  auto node = std::make_shared<plistDict>();
  node->name = key;
  AttachChild(key, node, true);
}

// A key that reads as a whole number within int32 range is removed as an array element (with
// renumbering). Any other key loses its value, its type and its children.
void plistDict::Remove(const std::string& key) {
  long long n;
  if (ReadsAsWholeNumber(key, n) && n >= std::numeric_limits<std::int32_t>::min() &&
      n <= std::numeric_limits<std::int32_t>::max()) {
    Remove(static_cast<std::int32_t>(n));
    return;
  }
  values.Remove(key);
  types.Remove(key);
  // Every child under the key: a repeated key read from a file must not survive
  // (and be written again) after its removal.
  DetachChildrenNamed(key);
}

void plistDict::Remove(std::int32_t i) {
  if (!CheckArray()) return;
  // `n` counts typed entries only, so untyped keys never count as elements.
  std::int32_t n = count();
  if (i < 0 || i > n - 1) {
    SetError(true, "Subscript out of range");
    return;
  }
  std::string key = Numeral(i);
  // The last of the elements "0" to "n-1", and nothing else: none comes after it.
  const bool last = i == n - 1 && entries_.Size() == entries_.TypedCount() &&
                    ArrayOrder() == nullptr && entries_.Key(entries_.Size() - 1) == key;
  // Only the first child under the element's key is detached.
  if (IsContainerType(types.Lookup(key))) {
    std::size_t at = FirstChildPosition(key);
    if (at != npos) DetachChildAt(at);
  }
  values.Remove(key);
  types.Remove(key);
  if (last) {
    // With no untyped entries left, the remaining keys are still "0" to "n-2" in order.
    if (entries_.Size() == entries_.TypedCount()) sortedVersion_ = entries_.Version();
    return;
  }
  // Every later element moves down by one, so none is lost even where keys have gaps.
  auto shift = [i](const std::string& k, std::string& renamed) {
    long long m;
    // Only canonical numerals above `i` move, so "05" or "x" keep their names. Example: removing 1
    // from "0","1","2" renames "2" to "1".
    if (!ReadsAsWholeNumber(k, m) || m <= i || k != Numeral(m)) return false;
    renamed = Numeral(m - 1);
    return true;
  };
  entries_.RenameKeys(shift);
  std::string renamed;
  for (std::size_t j = 0; j < childrenNames.size(); ++j) {
    if (shift(childrenNames[j], renamed)) {
      childrenNames[j] = renamed;
      // A packed child takes its name from its place.
      if (children[j].node) children[j].node->name = renamed;
    }
  }
  // Renamed children make the hash index stale.
  if (side_) side_->childIndexValid = false;
}

// The number of typed keys, which for an array is the element count.
std::int32_t plistDict::count() const { return static_cast<std::int32_t>(types.Count()); }

// Returns the typed ordinals in ascending numeric key order, or nullptr when they already are in
// order or the node is a dictionary. The result is cached by entries version in the side data.
const std::vector<std::size_t>* plistDict::ArrayOrder() const {
  if (!isArray) return nullptr;
  const std::uint32_t version = entries_.Version();
  if (sortedVersion_ == version) return nullptr;
  if (side_ && side_->arrayOrderVersion == version) return &side_->arrayOrder;
  const std::size_t n = entries_.TypedCount();
  // Elements in ascending numeric order ("10" after "9"); other keys after them.
  std::vector<std::pair<long long, std::size_t>> keyed;
  // A first pass only checks the order, so the common sorted case allocates nothing.
  bool sorted = true;
  long long last = std::numeric_limits<long long>::min();
  for (std::size_t p = 0; p < n; ++p) {
    long long v;
    if (!ReadsAsWholeNumber(entries_.Key(entries_.TypedAt(p)), v))
      v = std::numeric_limits<long long>::max();
    if (v < last) sorted = false;
    last = v;
  }
  if (sorted) {
    sortedVersion_ = version;
    return nullptr;
  }
  keyed.reserve(n);
  for (std::size_t p = 0; p < n; ++p) {
    long long v;
    if (!ReadsAsWholeNumber(entries_.Key(entries_.TypedAt(p)), v))
      v = std::numeric_limits<long long>::max();
    keyed.emplace_back(v, p);
  }
  // A stable sort keeps those non-numeric keys, and equal numbers, in their stored order. Example:
  // "0","10","9" gives 0,2,1.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Side& s = side();
  s.arrayOrder.clear();
  s.arrayOrder.reserve(n);
  for (const auto& k : keyed) s.arrayOrder.push_back(k.second);
  s.arrayOrderVersion = version;
  return &s.arrayOrder;
}

// Maps a cursor ordinal to a typed ordinal, through ArrayOrder when the keys are out of order.
std::size_t plistDict::KeyPositionAt(std::size_t ordinal) const {
  const std::vector<std::size_t>* order = ArrayOrder();
  return order ? (*order)[ordinal] : ordinal;
}

void plistDict::MoveFirst() {
  currentIndex = 0;
  eof = false;
}

// Stepping past the last element sets eof and wraps the cursor to 0. With no elements, the first
// step already does.
void plistDict::MoveNext() {
  currentIndex = currentIndex + 1;
  if (currentIndex > count() - 1) {
    currentIndex = 0;
    eof = true;
  }
}

// With no elements this leaves currentIndex at -1.
void plistDict::MoveLast() { currentIndex = count() - 1; }

std::string plistDict::CurrentKey() {
  // A cursor past the end (after elements were removed) sets eof and yields an empty key.
  if (currentIndex > count() - 1) {
    eof = true;
    currentIndex = 0;
    return {};
  }
  // Covers the -1 that MoveLast leaves on an empty node.
  if (currentIndex < 0) return {};
  return std::string(
      entries_.Key(entries_.TypedAt(KeyPositionAt(static_cast<std::size_t>(currentIndex)))));
}

// Replaces `key` with a packed string array of `list[first..last]`, the same elements AppendString
// would give.
void plistDict::SetList(const std::string& key, const std::vector<std::string>& list,
                        std::int32_t first, std::int32_t last) {
  const long long lastIndex = static_cast<long long>(list.size()) - 1;
  // A first past the end falls back to 0, and a negative first becomes 0.
  long long from = first > lastIndex ? 0 : std::max<long long>(first, 0);
  // A last past the end becomes the last index. Example: size 3, first -1, last 10 gives 0 to 2.
  long long to = last > lastIndex ? lastIndex : last;
  // A negative `to` becomes a huge size_t here, and the count checks then treat it as zero
  // elements.
  if (const std::size_t at = HoldsPackedStrings(key, list, static_cast<std::size_t>(from),
                                                static_cast<std::size_t>(to));
      at != npos) {
    // Replacing the list by the same one would leave everything as it is.
    ClearError();
    // The same list already stands: only the error and the entry's mark are reset, as
    // ClaimContainerKey would leave them.
    entries_.SetMark(at, false);
    return;
  }
  // Removing the old entry first lets ClaimContainerKey succeed for any earlier type under the
  // key.
  if (types.HasKey(key)) Remove(key);
  // AddArray, with the elements as AppendString would append them, kept packed.
  if (!ClaimContainerKey(key, "array", "Array")) return;
  AttachPackedStrings(key, list, static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

void plistDict::GetList(const std::string& key, std::vector<std::string>& list, std::int32_t base) {
  std::vector<std::string> result;
  // A nonzero base puts an empty string at index 0, so elements start at 1.
  if (base != 0) result.emplace_back();
  // A packed list whose elements are "0", "1", ... in order reads without its node, as
  // the lookups below would read it.
  if (const std::size_t at = FirstChildPosition(key); at != npos && !children[at].node) {
    // The packed fast path accepts only scalar elements with values, keyed "0", "1", … in order.
    // Anything else falls back to the node lookups.
    PackedLeaf leaf(children[at].packed.get());
    const std::size_t kept = result.size();
    bool plain = true;
    for (std::size_t i = 0; i < leaf.count && plain; ++i) {
      const PackedLeaf::Entry e = leaf.Next();
      plain = e.hasValue && e.code != plistEntries::kNoType && e.code != plistEntries::kDict &&
              e.code != plistEntries::kArray && e.key == Numeral(static_cast<long long>(i));
      if (plain) result.emplace_back(e.value);
    }
    if (plain) {
      if (leaf.count > 0) ClearError();
      list.swap(result);
      return;
    }
    // Drops whatever the fast path gathered before it failed.
    result.resize(kept);
  }
  // child(key) is fetched again on each pass, which unpacks it on the first.
  for (std::int32_t i = 0;; ++i) {
    std::shared_ptr<plistDict> array = child(key);
    // A plain value under the key reads as an empty list.
    if (!array || i >= array->count()) break;
    result.push_back(array->GetString(Numeral(i)));
  }
  list.swap(result);
}

// True when `key` holds an array whose elements are all strings with values, keyed "0", "1", … in
// order. An empty array counts.
bool plistDict::HoldsStringList(const std::string& key) {
  const std::size_t at = FirstChildPosition(key);
  if (at == npos) return false;
  // A packed child is checked without unpacking it.
  if (!children[at].node) {
    PackedLeaf leaf(children[at].packed.get());
    for (std::size_t i = 0; i < leaf.count; ++i) {
      const PackedLeaf::Entry e = leaf.Next();
      if (e.code != plistEntries::kString || !e.hasValue ||
          e.key != Numeral(static_cast<long long>(i)))
        return false;
    }
    return leaf.isArray;
  }
  const plistDict& list = *children[at].node;
  // A live child with children of its own is never a string list.
  if (!list.isArray || !list.children.empty()) return false;
  const plistEntries& entries = list.entries_;
  for (std::size_t i = 0; i < entries.TypedCount(); ++i) {
    const std::size_t e = entries.TypedAt(i);
    if (entries.TypeCode(e) != plistEntries::kString || !entries.HasValue(e) ||
        entries.Key(e) != Numeral(static_cast<long long>(i))) {
      return false;
    }
  }
  return true;
}

// Appends a new array element holding `list[first..last]` as strings, using the same bounds as
// SetList.
void plistDict::AppendList(const std::vector<std::string>& list, std::int32_t first,
                           std::int32_t last) {
  if (!CheckArray()) return;
  const long long lastIndex = static_cast<long long>(list.size()) - 1;
  long long from = first > lastIndex ? 0 : std::max<long long>(first, 0);
  long long to = last > lastIndex ? lastIndex : last;
  AppendArray();
  // AppendArray leaves indexOf on the new element, so its numeral finds that array.
  std::shared_ptr<plistDict> element = index(indexOf);
  if (!element) return;
  // With to < from the loop adds nothing and leaves an empty array.
  for (long long i = from; i <= to; ++i) element->AppendString(list[static_cast<std::size_t>(i)]);
}
