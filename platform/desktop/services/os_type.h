// Four-character codes: four characters packed into 32 bits, the first character in
// the high byte ("X001" is 0x58303031). Command identifiers of the Dock menu use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop {

// The first four characters of `text` (UTF-8), each as one byte: characters up to
// U+00FF keep their code, any other becomes '?'. A shorter text is padded with
// blanks, as the codes "pdf " and "ttf " are.
std::int32_t OSTypeFromStringMBS(std::string_view text);

// The four bytes of `code`, high byte first, each as the character of that code
// (U+0000 to U+00FF) in UTF-8; always four characters, so every code converts back.
std::string StringFromOSTypeMBS(std::int32_t code);

}  // namespace desktop
