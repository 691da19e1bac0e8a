// Keyring work that the window need not wait for. Jobs run one after another, in the
// order handed over, on a thread of the queue's own: a keyring that takes long over
// them (gnome-keyring writes its whole file again after every delete) never holds up
// the window, and other calls to the keyring meanwhile wait for one job's call at most.
#pragma once

#include <functional>

namespace desktop {

// Runs `job` on the queue's thread once every job handed over before it has run. What
// the job throws is dropped.
void RunKeyringJobLater(std::function<void()> job);

// Waits until every job handed over so far has run.
void FinishKeyringJobs();

}  // namespace desktop
