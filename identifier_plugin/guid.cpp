/*
 * Writes a UUID as upper-case text: when formatted, all 36 characters with hyphens, copied
 * together with the NUL; otherwise the four hyphens are dropped, leaving 32 digits and a NUL.
 */
#include "identifier_plugin/stampwell_internal.h"

namespace stampwell {

std::size_t FormatGUID(const uuid_t uu, bool formatted, char* out) noexcept {
  char text[kGUIDTextLength + 1];
  uuid_unparse_upper(uu, text);
  if (formatted) {
    for (std::size_t i = 0; i <= kGUIDTextLength; ++i) out[i] = text[i];
    return kGUIDTextLength;
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < kGUIDTextLength; ++i) {
    if (text[i] != '-') out[n++] = text[i];
  }
  out[n] = '\0';
  return n;
}

}  // namespace stampwell
