// The typed values: the getters and setters of scalar entries.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plist/plist.h"
#include "plist/plistDict_p.h"
#include "plist/plistNumbers.h"

namespace {

using plistdict::ColorText;
using plistdict::DateText;
using plistdict::EndsWith;
using plistdict::IsContainerType;
using plistdict::Same;
using plistnum::Numeral;

// Reads the characters as hexadecimal digits of either case and stops at the first other
// character, so "7f" gives 127, "7g" gives 7 and an empty view gives 0; the loop is not limited to
// two characters, so callers pass two-character slices.
int HexPair(std::string_view pair) {
  int value = 0;
  for (char c : pair) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The month must be 1 to 12, since it indexes the table directly; February has 29 days when the
// year divides by 4 but not by 100, or by 400, so 1900 gives 28 and 2000 gives 29.
int DaysInMonth(long long year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// Parses month/day/year; false when it is not a calendar date.
bool ParseMonthDayYear(std::string_view text, plistDate& date) {
  // Every '/' splits the text, so "1/2/3/4" gives four parts and is rejected, and "1//3" gives an
  // empty middle part that fails below.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs one past the end so that the text after the last slash is pushed too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 3) return false;
  long long fields[3];
  for (int i = 0; i < 3; ++i) {
    std::string_view p = parts[static_cast<std::size_t>(i)];
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (p.empty()) return false;
    // The trimmed field must be read whole: "12a" stops early and is rejected, and so is a leading
    // '+', which from_chars does not take; "-3" is read but fails the range checks.
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), fields[i]);
    if (ec != std::errc() || end != p.data() + p.size()) return false;
  }
  long long month = fields[0], day = fields[1], year = fields[2];
  if (month < 1 || month > 12 || year < 0 || year > 99999) return false;
  if (day < 1 || day > DaysInMonth(year, static_cast<int>(month))) return false;
  date.year = static_cast<int>(year);
  date.month = static_cast<int>(month);
  date.day = static_cast<int>(day);
  // The time is zeroed here; GetDate overwrites it when its text has a time part.
  date.hour = date.minute = date.second = 0;
  return true;
}

}  // namespace

// Does nothing when the dict has no document; the message is shown only for a set flag in debug
// mode.
void plistDict::SetError(bool flag, const std::string& message) {
  plist* doc = Document();
  if (doc == nullptr) return;
  doc->error = flag;
  doc->errorMessage = message;
  if (flag && doc->debug) plistShowMessage(message);
}

// Returns 2 for a key with no type entry, 1 when the type matches, and 0 with a mismatch error;
// the error state is cleared first so that an earlier error does not linger.
std::int32_t plistDict::CheckType(const std::string& key, const std::string& typeName) {
  ClearError();
  const std::string* present = types.Find(key);
  if (present == nullptr) return 2;
  if (*present == typeName) return 1;
  SetError(true, "Type Mismatch: " + key + " is a " + *present);
  return 0;
}

void plistDict::SetScalar(const std::string& key, std::uint8_t type, std::string_view value) {
  // As CheckType, with one search for the key.
  ClearError();
  std::size_t at = entries_.Find(key);
  // An entry with no type may take any type; one with a different type keeps its value and only
  // the error is set.
  if (at != npos && entries_.HasType(at) && entries_.TypeCode(at) != type) {
    SetError(true, "Type Mismatch: " + key + " is a " + entries_.TypeName(at));
    return;
  }
  if (at == npos) {
    at = entries_.AddWithValue(key, value);
  } else {
    entries_.SetValue(at, value);
  }
  // The position SetTypeCode returns is the one marked, not the one found or added before.
  at = entries_.SetTypeCode(at, type);
  // An unmarked entry is what SetStrings needs before it skips a key.
  entries_.SetMark(at, false);
}

void plistDict::ClearError() {
  if (plist* doc = Document()) {
    doc->error = false;
    doc->errorMessage.clear();
  }
}

// Only a container type fails; an unknown key passes.
bool plistDict::TypeOK(const std::string& key) {
  const std::string* type = types.Find(key);
  if (type != nullptr && IsContainerType(*type)) {
    SetError(true, "Illegal Type: " + key + " is a " + *type);
    return false;
  }
  return true;
}

bool plistDict::Exists(const std::string& key) const { return types.HasKey(key); }

std::string plistDict::GetType(const std::string& key) const { return types.Lookup(key); }

// Pads to two digits for date text: 7 gives "07", 12 gives "12".
std::string plistDict::MakeTwo(std::int32_t n) {
  if (n < 10) return "0" + Numeral(n);
  return Numeral(n);
}

void plistDict::SetString(const std::string& key, const std::string& value) {
  SetScalar(key, plistEntries::kString, value);
}

plistDict::Layout::Layout(
    std::initializer_list<std::pair<std::string_view, std::string_view>> keysAndTypes) {
  for (const auto& [key, type] : keysAndTypes) {
    entries_.emplace_back(std::string(key), plistEntries::CodeOf(type));
    // The name is kept only for kOtherType and an empty string otherwise, so both vectors stay the
    // same length and are indexed by the same ordinal.
    otherTypes_.emplace_back(entries_.back().second == plistEntries::kOtherType ? type : "");
  }
}

bool plistDict::HasEntries(const Layout& layout) const {
  // True only when the typed entries equal the layout in count, and each one at the same ordinal
  // has the same code and key, plus the same type name for other types.
  if (entries_.TypedCount() != layout.entries_.size()) return false;
  for (std::size_t ordinal = 0; ordinal < layout.entries_.size(); ++ordinal) {
    const auto& [key, code] = layout.entries_[ordinal];
    const std::size_t at = entries_.TypedAt(ordinal);
    if (entries_.TypeCode(at) != code || !Same(entries_.Key(at), key)) return false;
    if (code == plistEntries::kOtherType && entries_.TypeName(at) != layout.otherTypes_[ordinal])
      return false;
  }
  return true;
}

void plistDict::SetStrings(
    std::initializer_list<std::pair<std::string_view, std::string_view>> strings) {
  // A guess at the key's position: when the entry at `next` has the key, the search by Find is
  // skipped.
  std::size_t next = 0;  // the keys mostly stand in the order given
  bool cleared = false;  // the last SetString left nothing else than success
  for (const auto& [key, value] : strings) {
    // A string that holds the value already, unmarked, is left as SetString leaves it.
    const std::size_t at =
        next < entries_.Size() && Same(entries_.Key(next), key) ? next : entries_.Find(key);
    // When Find gives npos, npos + 1 wraps to 0, so the next guess starts at the front.
    next = at + 1;
    if (at != npos && entries_.TypeCode(at) == plistEntries::kString && entries_.HasValue(at) &&
        entries_.HasMark(at) && !entries_.Mark(at) && Same(entries_.Value(at), value)) {
      cleared = true;
      continue;
    }
    SetScalar(std::string(key), plistEntries::kString, value);
    cleared = false;
  }
  // When the last key was skipped, SetScalar did not run for it, so the error state is cleared as
  // SetScalar would have left it for a matching string; otherwise the last SetScalar's own state
  // stands.
  if (cleared) ClearError();
}

void plistDict::SetInteger(const std::string& key, double value) {
  SetScalar(key, plistEntries::kInteger, plistnum::WholeNumberText(value));
}

void plistDict::StoreBoolean(const std::string& key, bool value) {
  // Removing an entry of another type first means the set that follows cannot fail with a type
  // mismatch, unlike a plain SetBoolean.
  if (Exists(key) && GetType(key) != "boolean") Remove(key);
  SetBoolean(key, value);
}

void plistDict::StoreInteger(const std::string& key, std::int32_t value) {
  if (Exists(key) && GetType(key) != "integer") Remove(key);
  SetInteger(key, value);
}

void plistDict::SetDouble(const std::string& key, double value) {
  SetScalar(key, plistEntries::kReal, plistnum::DoubleText(value));
}

void plistDict::SetReal(const std::string& key, double value) { SetDouble(key, value); }

void plistDict::SetBoolean(const std::string& key, bool value) {
  SetScalar(key, plistEntries::kBoolean, value ? "true" : "false");
}

void plistDict::SetDate(const std::string& key, const plistDate& value) {
  SetScalar(key, plistEntries::kDate, DateText(value, &plistDict::MakeTwo));
}

// Bypasses SetScalar: the maps are written directly, with no type check, so any earlier type is
// replaced by "data".
void plistDict::SetData(const std::string& key, const std::string& value) {
  // A child under the key would otherwise stay behind a scalar entry.
  if (IsContainerType(types.Lookup(key))) {
    DetachChildrenNamed(key);
  }
  values.Set(key, value);
  types.Set(key, "data");
  searched[key] = false;
}

void plistDict::SetColor(const std::string& key, const plistColor& value) {
  SetScalar(key, plistEntries::kString, ColorText(value));
}

std::string plistDict::GetValue(const std::string& key, const std::string& fallback) {
  std::size_t at = entries_.Find(key);
  // A missing or untyped key is first stored as a string with the fallback, so reading a value
  // creates the entry.
  if (at == npos || !entries_.HasType(at)) {
    SetString(key, fallback);
    at = entries_.Find(key);
  }
  // Cleared after the possible SetString, so only this read's outcome shows.
  ClearError();
  if (at == npos || !entries_.HasValue(at)) {
    SetError(true, "Key " + key + " does not exist");
    return {};
  }
  if (entries_.IsContainer(at)) {
    SetError(true, "Illegal Type: " + key + " is a " + entries_.TypeName(at));
    return {};
  }
  return std::string(entries_.Value(at));
}

std::string plistDict::GetValue(const std::string& key) { return GetValue(key, std::string()); }
std::string plistDict::GetString(const std::string& key, const std::string& fallback) {
  return GetValue(key, fallback);
}
std::string plistDict::GetString(const std::string& key) { return GetValue(key, std::string()); }
std::string plistDict::GetData(const std::string& key, const std::string& fallback) {
  return GetValue(key, fallback);
}
std::string plistDict::GetData(const std::string& key) { return GetValue(key, std::string()); }

std::int32_t plistDict::GetInteger(const std::string& key, std::int32_t fallback) {
  // A missing key is created as an integer holding the fallback, then read back like any other.
  if (!types.HasKey(key)) SetInteger(key, fallback);
  // A container gives 0 and a date gives -1, each with an error set.
  if (!TypeOK(key)) return 0;
  if (types.Lookup(key) == "date") {
    SetError(true, "Type Mismatch: " + key + " is a date");
    return -1;
  }
  return plistnum::ToInt32(plistnum::TextToNumber(GetValue(key)));
}

std::int32_t plistDict::GetInteger(const std::string& key) { return GetInteger(key, 0); }

double plistDict::GetDouble(const std::string& key, double fallback) {
  if (!types.HasKey(key)) SetDouble(key, fallback);
  if (!TypeOK(key)) return 0.0;
  if (types.Lookup(key) == "date") {
    SetError(true, "Type Mismatch: " + key + " is a date");
    return -1.0;
  }
  return plistnum::TextToNumber(GetValue(key));
}

double plistDict::GetDouble(const std::string& key) { return GetDouble(key, 0.0); }

double plistDict::GetReal(const std::string& key, double fallback) {
  // Stores the fallback through SetReal so the entry is created as a real, then reads it as
  // GetDouble does.
  if (!types.HasKey(key)) SetReal(key, fallback);
  return GetDouble(key, fallback);
}

double plistDict::GetReal(const std::string& key) { return GetReal(key, 0.0); }

bool plistDict::GetBoolean(const std::string& key, bool fallback) {
  if (!types.HasKey(key)) SetBoolean(key, fallback);
  std::string type = types.Lookup(key);
  // True only when the stored text is exactly "true"; any other type gives false with a mismatch
  // error.
  if (type == "boolean") return values.Lookup(key) == "true";
  SetError(true, "Type Mismatch: " + key + " is a " + type);
  return false;
}

// The default fallback is true, so a missing key is stored and read as true.
bool plistDict::GetBoolean(const std::string& key) { return GetBoolean(key, true); }

// Colors are stored as string entries; "ff8000" gives red 255, green 128, blue 0, taken from the
// first, middle and last pairs.
plistColor plistDict::GetColor(const std::string& key, const plistColor& fallback) {
  if (!types.HasKey(key)) SetColor(key, fallback);
  std::string type = types.Lookup(key);
  if (type != "string") {
    SetError(true, "Type Mismatch: " + key + " is a " + type);
    return {};
  }
  std::string text = GetValue(key);
  std::string_view s = text;
  plistColor c;
  c.red = HexPair(s.substr(0, 2));
  c.green = HexPair(s.size() > 2 ? s.substr(2, 2) : std::string_view());
  // Blue is always read from the last two characters, so a short text like "ab" gives red 171,
  // green 0 from an empty slice and blue 171.
  c.blue = HexPair(s.size() >= 2 ? s.substr(s.size() - 2) : s);
  return c;
}

plistColor plistDict::GetColor(const std::string& key) { return GetColor(key, plistColor{}); }

// Expects year-month-day text, optionally followed by 'T', a colon-separated time and a trailing
// 'Z'; "12-3-4T5:6:7Z" is joined into "3/4/12" and gives hour 5, minute 6, second 7.
std::optional<plistDate> plistDict::GetDate(const std::string& key, const plistDate& fallback) {
  if (!types.HasKey(key)) SetDate(key, fallback);
  if (!TypeOK(key)) return std::nullopt;
  // The current time is only a starting value; a successful parse overwrites the date and zeroes
  // the time.
  plistDate d = plistDate::Now();
  std::string s = GetValue(key);
  std::string_view text = s;
  std::string_view datePart = text;
  std::string_view timePart;
  std::size_t t = text.find('T');
  if (t != std::string_view::npos) {
    datePart = text.substr(0, t);
    timePart = text.substr(t + 1);
    if (EndsWith(timePart, "Z")) timePart.remove_suffix(1);
  }
  std::string_view dateFields[3];
  std::size_t start = 0;
  // At most three fields are taken, so any text after a third dash is ignored; fields that are
  // missing stay empty and make the parse fail.
  for (int i = 0; i < 3; ++i) {
    std::size_t dash = datePart.find('-', start);
    if (start > datePart.size()) break;
    dateFields[i] = datePart.substr(start, dash == std::string_view::npos ? dash : dash - start);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // The fields are reordered as month/day/year because that is the only order ParseMonthDayYear
  // reads.
  std::string joined = std::string(dateFields[1]) + "/" + std::string(dateFields[2]) + "/" +
                       std::string(dateFields[0]);
  if (!ParseMonthDayYear(joined, d)) {
    SetError(true, "Could not create date object from " + key + "(" + s + ")");
    return std::nullopt;
  }
  if (!timePart.empty()) {
    int* targets[3] = {&d.hour, &d.minute, &d.second};
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t colon =
          from <= timePart.size() ? timePart.find(':', from) : std::string_view::npos;
      std::string_view field;
      if (from <= timePart.size()) {
        field = timePart.substr(from, colon == std::string_view::npos ? colon : colon - from);
      }
      *targets[i] = plistnum::ToInt32(plistnum::TextToNumber(field));
      // With no colon left, `from` moves past the end, so the remaining time fields are read from
      // empty text.
      from = colon == std::string_view::npos ? timePart.size() + 1 : colon + 1;
    }
  }
  return d;
}

// Without a fallback, a missing key is stored with the current date and time.
std::optional<plistDate> plistDict::GetDate(const std::string& key) {
  return GetDate(key, plistDate::Now());
}
