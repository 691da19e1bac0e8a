// One running copy of the program per key, the usual desktop behaviour: the first start
// holds the key for its whole life; a later start of the same user asks it to come
// forward and ends, and a later start of somebody else who shares the guarded file is
// told who holds it. The key is free again when its holder ends, however it ends.
#pragma once

#include <functional>
#include <string>

namespace fw {

enum class InstanceClaim {
  kFirst,        // this process holds the key
  kForwarded,    // another process of this user holds it and was asked to come forward
  kUnreachable,  // another process holds it but did not answer
  kNoLock,       // no place could hold the key: whether another process holds it is unknown
  kElsewhere,    // another user's process holds it: nobody was asked anything
};

// Why a later start waits for the holder of the key.
enum class InstanceWait {
  kEnding,  // the holder is ending, and has not let go of the key for a few seconds
  kAsking,  // the holder is ending, and its end waits for an answer in its window
};

// Claims `key` (any text, such as the path of the file only one copy may write). The key
// is held in two places: the user's private runtime folder ($XDG_RUNTIME_DIR, as the
// toolkit checks it; without it runtime-<user> in TMPDIR, else /tmp, made when missing),
// and beside the file `beside` (the guarded file itself, say), when
// its folder belongs to this user and nobody else may write there, or when the folder is
// one a group shares (set-group-ID, the group may write, others may not) and the file
// there is the group's to write: then everyone who shares the file takes that lock (a
// file the group may read and lock). A missing folder is made (0700). Every place that
// can hold it is taken, so that starts which see different runtime folders, or none,
// still exclude each other; a place of one's own that cannot (no runtime folder, or
// something other than our own regular file at the lock's path) is passed over, while a
// shared place that cannot means kNoLock. The holder listens beside each lock (only this
// user may connect, whatever the umask), so the length of a folder's path does not
// matter; a later start talks only to a socket of its own user's. With kFirst, `activate`
// is raised on the main thread whenever a later start asks for the running copy; a
// request is read without ever blocking the event loop. Once the program quits
// (QuitUnderWay), a request is answered that it is ending, and whether its end waits
// for an answer in its window (QuitWaitsForAnswer); the later start waits until the key
// is free and takes it, also when the ending holder is then too busy to answer again.
// Meanwhile it tells `waiting` (when given) why, each time that changes: at once when
// the holder waits for an answer, after a few seconds when it is just ending; and
// SIGTERM, SIGHUP and SIGINT, where Run would quit with them, end it at once instead.
// With kElsewhere, `holder_user` (when given) gets the name of the user whose process
// holds the key, when that is known. The toolkit must exist.
InstanceClaim ClaimSingleInstance(const std::string& key, const std::string& beside,
                                  std::function<void()> activate,
                                  std::string* holder_user = nullptr,
                                  std::function<void(InstanceWait)> waiting = nullptr);

// Lets go of the key before the process ends: a later start then runs as the first,
// while this process still finishes work that needs no catalogue (the keyring's, say).
// The framework's Run lets go of it as soon as its event loop has ended.
void ReleaseSingleInstance();

// Where the holder of `key` listens in the runtime folder (for tests that wait for it);
// empty without a runtime folder.
std::string SingleInstanceSocket(const std::string& key);

}  // namespace fw
