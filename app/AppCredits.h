// The credits text of the about window: the file "AppCredits.txt" of the bundle's
// Resources folder, read on the first call and kept for the rest of the run.
#pragma once

#include <optional>
#include <string>

namespace Credits {

// The credits text once read; released at the program's end.
extern std::string permaText;
// True from the start of the first call of AppCredits on.
extern bool loaded;

// The credits text exactly as stored (line endings included); the empty text when the
// file is missing or cannot be read. Only the first call reads; a file added, changed
// or removed later is not seen.
std::string AppCredits();

// Tests put the Resources folder elsewhere; nothing restores the executable's own.
void SetResourcesFolderForTesting(std::optional<std::string> folder);

}  // namespace Credits
