// One running copy of the program per key and user, the usual desktop behaviour: the
// first start holds the key for its whole life; a later start asks it to come forward
// and ends. The key is free again when its holder ends, however it ends.
#pragma once

#include <functional>
#include <string>

namespace fw {

enum class InstanceClaim {
  kFirst,        // this process holds the key
  kForwarded,    // another process holds it and was asked to come forward
  kUnreachable,  // another process holds it but did not answer
};

// Claims `key` (any text, such as the path of the file only one copy may write). With
// kFirst, `activate` is raised on the main thread whenever a later start asks for the
// running copy; the toolkit must exist. Where the user's private runtime folder cannot
// be had, nothing can be shared, and every start counts as the first.
InstanceClaim ClaimSingleInstance(const std::string& key, std::function<void()> activate);

// Where the holder of `key` listens for later starts (for tests that wait for it).
std::string SingleInstanceSocket(const std::string& key);

}  // namespace fw
