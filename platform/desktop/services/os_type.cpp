/*
 * Converts between four-character codes and UTF-8 text. OSTypeFromStringMBS decodes up to four
 * characters with NextChar and packs each into one byte. StringFromOSTypeMBS writes each byte back
 * as the character with that code in one or two UTF-8 bytes, so a code survives the round trip.
 */
#include "platform/desktop/services/os_type.h"

namespace desktop {
namespace {

// Decodes one UTF-8 character at `pos`, advancing past it; a malformed sequence
// gives '?' and advances by one byte.
char32_t NextChar(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  // The lead byte gives the number of continuation bytes; a stray continuation byte or an invalid
  // lead gives -1.
  const int extra = (lead & 0xE0) == 0xC0   ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
  if (extra < 0 || pos + extra >= s.size()) {
    ++pos;
    return U'?';
  }
  // The mask keeps only the payload bits of the lead byte: for "é" (C3 A9), 0xC3 & 0x1F is 0x03,
  // and (0x03 << 6) | 0x29 is 0xE9.
  char32_t c = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return U'?';
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += extra + 1;
  return (extra == 1 && c < 0x80) ? U'?' : c;  // an overlong form is no character
}

}  // namespace

std::int32_t OSTypeFromStringMBS(std::string_view text) {
  std::uint32_t code = 0;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    char32_t c = U' ';
    if (pos < text.size()) {
      c = NextChar(text, pos);
      if (c > 0xFF) c = U'?';
    }
    // Each character fills the next lower byte, so "pdf" becomes 0x70646620.
    code = (code << 8) | static_cast<std::uint32_t>(c);
  }
  return static_cast<std::int32_t>(code);
}

std::string StringFromOSTypeMBS(std::int32_t code) {
  const auto bits = static_cast<std::uint32_t>(code);
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>((bits >> shift) & 0xFF);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      // Bytes from 0x80 take two UTF-8 bytes: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

}  // namespace desktop
