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
  kNoLock,       // no place could hold the key: whether another process holds it is unknown
};

// Claims `key` (any text, such as the path of the file only one copy may write). The
// key is held in two places, each where only this user can write: the user's private
// runtime folder ($XDG_RUNTIME_DIR, as the toolkit checks it), and beside the file
// `beside` (the guarded file itself, say) when its folder belongs to this user and
// nobody else may write there; a missing folder is made (0700). Every place that can
// hold it is taken, so that starts which see different runtime folders, or none, still
// exclude each other; a place that cannot (no runtime folder, or something other than
// our own regular file at the lock's path) is passed over. The holder listens beside
// each lock (only this user may connect, whatever the umask), so the length of a
// folder's path does not matter; a later start talks only to a socket of its own
// user's. With kFirst, `activate` is raised on the main thread whenever a later start
// asks for the running copy; a request is read without ever blocking the event loop.
// Once the program quits (QuitUnderWay), a request is answered that it is ending, and
// the later start waits until the key is free and takes it. The toolkit must exist.
InstanceClaim ClaimSingleInstance(const std::string& key, const std::string& beside,
                                  std::function<void()> activate);

// Lets go of the key before the process ends: a later start then runs as the first,
// while this process still finishes work that needs no catalogue (the keyring's, say).
// The framework's Run lets go of it as soon as its event loop has ended.
void ReleaseSingleInstance();

// Where the holder of `key` listens in the runtime folder (for tests that wait for it);
// empty without a runtime folder.
std::string SingleInstanceSocket(const std::string& key);

}  // namespace fw
