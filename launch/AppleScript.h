// The launch record as an AppleScript record text, built from an insertion-ordered map.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace AppleScript {

// A record value: a text, or a whole number written in decimal.
using RecordValue = std::variant<std::string, std::int32_t>;

// A map from field label to value that enumerates its entries in insertion order.
class Dictionary {
 public:
  // Adds `key`, or replaces its value in place when it is there already.
  void Set(const std::string& key, RecordValue value);
  std::size_t Count() const { return entries_.size(); }
  std::vector<std::string> Keys() const;
  std::vector<RecordValue> Values() const;

 private:
  std::vector<std::pair<std::string, RecordValue>> entries_;
};

// "{ key: "text", ... }": every value quoted, integers in decimal; backslashes doubled
// first, then double quotes escaped with a backslash. Nothing else is changed.
std::string AsASRecord(const Dictionary& map);

}  // namespace AppleScript
