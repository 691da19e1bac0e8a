// What the parts of plistDict share: the text checks, the value texts and the packed
// form of a child. Private to the plist library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "plist/plist.h"
#include "plist/plistNumbers.h"

namespace plistdict {

inline bool IsContainerType(std::string_view type) { return type == "dict" || type == "array"; }

template <class Word>
inline Word Load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Equal texts; the short texts of keys and values compared here a word at a time rather
// than through a call, the last word overlapping the one before.
inline bool Same(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 32) return std::memcmp(p, q, n) == 0;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (Load<std::uint64_t>(p + i) != Load<std::uint64_t>(q + i)) return false;
    }
    return Load<std::uint64_t>(p + n - 8) == Load<std::uint64_t>(q + n - 8);
  }
  if (n >= 4) {
    return Load<std::uint32_t>(p) == Load<std::uint32_t>(q) &&
           Load<std::uint32_t>(p + n - 4) == Load<std::uint32_t>(q + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

inline bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// ---- the packed form of a child holding scalar entries only:
//   size of what follows, flags (1: array), indexOf, number of entries, then per entry
//   its key, type code (with the name for another type), whether it has a value and
//   the value. Sizes and numbers as base-128 digits, texts with their size first.

inline void PutNumber(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

inline void PutText(std::string& out, std::string_view text) {
  PutNumber(out, text.size());
  out.append(text);
}

// What a packed child starts with: its flags, indexOf and number of entries.
inline void PutHead(std::string& out, bool isArray, std::int64_t indexOf, std::size_t count) {
  PutNumber(out, isArray ? 1 : 0);
  PutNumber(out, static_cast<std::uint64_t>((indexOf << 1) ^ (indexOf >> 63)));
  PutNumber(out, count);
}

inline std::uint64_t TakeNumber(const char*& p) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*p++);
    v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return v;
  }
}

inline std::string_view TakeText(const char*& p) {
  const auto size = static_cast<std::size_t>(TakeNumber(p));
  std::string_view text(p, size);
  p += size;
  return text;
}

inline std::unique_ptr<char[]> Seal(const std::string& body) {
  std::string sized;
  PutNumber(sized, body.size());
  auto packed = std::make_unique<char[]>(sized.size() + body.size());
  std::memcpy(packed.get(), sized.data(), sized.size());
  std::memcpy(packed.get() + sized.size(), body.data(), body.size());
  return packed;
}

// Reads a packed child.
struct PackedLeaf {
  struct Entry {
    std::string_view key;
    std::uint8_t code = 0;
    std::string_view otherType;
    bool hasValue = false;
    std::string_view value;
  };

  explicit PackedLeaf(const char* packed) : p(packed) {
    TakeNumber(p);  // the size
    isArray = (TakeNumber(p) & 1) != 0;
    const std::uint64_t zigzag = TakeNumber(p);
    indexOf = static_cast<std::int32_t>(static_cast<std::int64_t>(zigzag >> 1) ^
                                        -static_cast<std::int64_t>(zigzag & 1));
    count = static_cast<std::size_t>(TakeNumber(p));
  }
  Entry Next() {
    Entry e;
    e.key = TakeText(p);
    e.code = static_cast<std::uint8_t>(*p++);
    if (e.code == plistEntries::kOtherType) e.otherType = TakeText(p);
    e.hasValue = *p++ != 0;
    if (e.hasValue) e.value = TakeText(p);
    return e;
  }
  static std::string_view TypeName(const Entry& e) {
    return e.code == plistEntries::kOtherType ? e.otherType
                                              : std::string_view(plistEntries::NameOf(e.code));
  }

  const char* p;
  bool isArray = false;
  std::int32_t indexOf = -1;
  std::size_t count = 0;
};

inline std::string DateText(const plistDate& d, std::string (*two)(std::int32_t)) {
  using plistnum::Numeral;
  return Numeral(d.year) + "-" + two(d.month) + "-" + two(d.day) + "T" + two(d.hour) + ":" +
         two(d.minute) + ":" + two(d.second) + "Z";
}

inline std::string ColorText(const plistColor& c) {
  char text[8];
  auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  std::snprintf(text, sizeof text, "%02X%02X%02X", clamp(c.red), clamp(c.green), clamp(c.blue));
  return text;
}

}  // namespace plistdict
