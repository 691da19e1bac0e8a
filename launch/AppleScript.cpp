/*
 * Turns an insertion-ordered Dictionary into record text. Set keeps keys unique, Keys and Values
 * copy out two lists in the same order, and AsASRecord pairs them by index, writing each value
 * through ValueText and Escape inside quotes.
 */
#include "launch/AppleScript.h"

namespace AppleScript {
namespace {

// Any value that is not text is the int32 alternative, written in decimal: 2 gives "2".
std::string ValueText(const RecordValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::to_string(std::get<std::int32_t>(value));
}

// Backslashes first, so the backslash added before a quote is not doubled again.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// A linear search; replacing in place keeps a key at its first position, so record order stays
// stable.
void Dictionary::Set(const std::string& key, RecordValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

std::vector<std::string> Dictionary::Keys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) keys.push_back(entry.first);
  return keys;
}

std::vector<RecordValue> Dictionary::Values() const {
  std::vector<RecordValue> values;
  values.reserve(entries_.size());
  for (const auto& entry : entries_) values.push_back(entry.second);
  return values;
}

std::string AsASRecord(const Dictionary& map) {
  const auto keys = map.Keys();
  const auto values = map.Values();
  std::string record = "{ ";
  // An empty map yields "{  }", the opening and closing texts with their two spaces.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) record += ", ";
    record += keys[i];
    record += ": \"";
    record += Escape(ValueText(values[i]));
    record += '"';
  }
  record += " }";
  return record;
}

}  // namespace AppleScript
