// Conversions between numbers and the texts the property-list classes store.
// Locale-independent: a decimal point is always ".".
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace plistnum {

// Decimal digits with a leading "-" when negative; no leading zeros, no blanks.
inline std::string Numeral(long long n) { return std::to_string(n); }

// True for an optional "-" followed by decimal digits only (and in range).
inline bool ReadsAsWholeNumber(std::string_view text, long long& value) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The number at the start of the text (after blanks); 0 when there is none.
inline double TextToNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return 0.0;
  return value;
}

// The shortest decimal text that reads back as the same double.
inline std::string DoubleText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

// A whole number, the fraction cut off, with every digit of its value (the exact value of
// the double beyond 64 bits). NaN gives 0; an infinity saturates at the 64-bit range.
inline std::string WholeNumberText(double value) {
  if (std::isnan(value)) return "0";
  if (std::isinf(value)) {
    return Numeral(value > 0 ? std::numeric_limits<long long>::max()
                             : std::numeric_limits<long long>::min());
  }
  value = std::trunc(value);
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= -kTwoTo63 && value < kTwoTo63) return Numeral(static_cast<long long>(value));
  // %.0f of a whole double is exact and locale-independent (digits and "-" only).
  char digits[400];
  std::snprintf(digits, sizeof digits, "%.0f", value);
  return digits;
}

// The fraction cut off, saturated at the 32-bit range; NaN gives 0.
inline std::int32_t ToInt32(double value) {
  if (std::isnan(value)) return 0;
  value = std::trunc(value);
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace plistnum
