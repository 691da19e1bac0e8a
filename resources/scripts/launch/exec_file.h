// The client's argv on its way through a terminal. Terminals may join their command
// line and hand it to a shell, so they only get "<168> --exec <file>"; the file, in a
// private folder, holds the argv: a fixed first entry, then one entry per argument,
// each ended by a NUL byte.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace launchscript {

inline constexpr const char* kExecOption = "--exec";
inline constexpr const char* kExecMagic = "portulan-launch-argv-1";
inline constexpr const char* kScriptLinkName = "168";

// Letters, digits and / . _ - only: a shell that gets the path reads it as one word.
bool IsPlainPath(const std::string& path);

std::string EncodeExecArgv(const std::vector<std::string>& argv);

// Nothing unless the bytes are the fixed entry and at least one argument, argv[0]
// absolute, every entry ended.
std::optional<std::vector<std::string>> DecodeExecArgv(const std::string& bytes);

// The exec mode: reads the file, which must be a regular file of this user with mode
// 0600 in a folder of this user with mode 0700 (no symbolic links on the way in),
// removes it and its folder when that is empty, and replaces this process with the
// argv. Returns only on failure, with the exit code; the reason goes to err.
int RunExecFile(const std::string& path, std::ostream& err);

}  // namespace launchscript
