// The launch record: the text the program hands to the launch script, one quoted
// value per label, e.g. { Address: "host", User: "me", _Type: "ssh", ... }.
// It is read strictly as data; nothing in it is ever evaluated.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace launchscript {

using LaunchRecord = std::map<std::string, std::string>;

// Entries may come in any order and values may span lines. Only \\ and \" are
// escapes. Returns nothing, with a reason in *error, for anything else: a missing
// brace or quote, an unknown escape, a label twice, a NUL byte, trailing text.
std::optional<LaunchRecord> ParseLaunchRecord(std::string_view text, std::string* error = nullptr);

// The value under a label, or the empty text when the record has none.
std::string RecordValue(const LaunchRecord& record, const std::string& label);

// Overwrites the whole buffer of a text that held a password, then empties it.
void WipeText(std::string& text);

}  // namespace launchscript
