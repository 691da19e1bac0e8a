// What the session benchmark needs to meet the program as a person does: its process
// (started, watched, ended), the X display it shows on (found windows, keys and clicks
// sent through the XTEST extension, pixels read back) and the catalogue file it replaces.
//
// "Free" is the window answering the window manager's ping (_NET_WM_PING): the toolkit
// answers it from its event loop, so an answer means the loop has come back from
// whatever the last input started. The first ping may be read in the same pass as that
// input, before its handler runs; the second is only read in a later pass. Now and then
// the toolkit still handles a key only after answering both, so an edit that saves
// counts until the window is free after the file was replaced.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace benchsession {

using Clock = std::chrono::steady_clock;

// The program in a process of its own.
class Program {
 public:
  Program() = default;
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Starts `path` with the environment of this process, except XDG_CONFIG_HOME (set to
  // `config`) and QT_QPA_PLATFORM (removed: the program shows on the display). Its
  // output goes to `log`. False when it could not be started.
  bool Start(const std::string& path, const std::string& config, const std::string& log);
  pid_t Pid() const { return pid_; }
  bool Running();
  // How it ended ("exit status 1", "signal 11"); empty while it runs.
  const std::string& Ended() const { return ended_; }
  // The peak resident memory of its life so far (VmHWM), in kB; -1 when unknown.
  long PeakKilobytes() const;
  // Ends it at once (no last save) and reaps it.
  void Kill();

 private:
  void Reaped(int status);

  pid_t pid_ = -1;
  std::string ended_;
};

// Sees the catalogue file replaced: a save renames its finished file over it.
class FileWatch {
 public:
  FileWatch(const std::string& folder, const std::string& name);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  int Fd() const { return fd_; }
  // Reads what is pending without waiting; stamps a replacement with `now`.
  void Drain(Clock::time_point now);
  // Waits until the file was replaced (at once when it was); false at `deadline`.
  bool WaitReplaced(Clock::time_point deadline);
  // Forgets what was seen.
  void Reset() { replaced_ = false; }
  bool Replaced() const { return replaced_; }
  Clock::time_point ReplacedAt() const { return replaced_at_; }

 private:
  int fd_ = -1;
  std::string name_;
  bool replaced_ = false;
  Clock::time_point replaced_at_{};
};

struct Point {
  int x = 0;
  int y = 0;
};

// The X display of DISPLAY, with a window manager that keeps _NET_CLIENT_LIST.
class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Empty when usable; else why not.
  const std::string& Problem() const { return problem_; }

  // The shown (viewable) top-level window of process `pid` titled exactly `title`; 0
  // when none showed before `deadline` or the process ended.
  unsigned long WaitForWindow(Program& program, const std::string& title,
                              Clock::time_point deadline);
  // Waits until a pop-up menu of process `pid` shows (an override-redirect window of its
  // own, mapped): until then the keys meant for it would go to the window below. False
  // when none showed before `deadline`.
  bool WaitForMenu(Program& program, Clock::time_point deadline);
  // Waits until no pop-up menu of process `pid` shows any more.
  bool WaitForNoMenu(Program& program, Clock::time_point deadline);
  // Waits until `window` answered two pings in a row (see above), watching `files`
  // meanwhile when given. False when it did not answer before `deadline`.
  bool WaitFree(unsigned long window, Clock::time_point deadline, FileWatch* files = nullptr);

  // The window's top-left corner on the screen, and its size.
  Point Origin(unsigned long window);
  Point Size(unsigned long window);

  // Input as from the keyboard and mouse; `keysym` names as in X ("Down", "Return",
  // "Delete", "s", ...).
  void Key(const std::string& keysym);
  // Presses or releases a key alone, as a modifier is held (e.g. "Control_L"). The
  // toolkit reads the modifiers of a key as they stand when it handles the key, not as
  // they stood when it was pressed: a modifier is let go only once the window is free.
  void Hold(const std::string& keysym, bool down);
  void Type(const std::string& text);
  void MoveTo(Point at);
  void Button(int button, bool down);
  void Click(Point at, int button = 1);
  void Flush();

  // Writes what the screen shows to `path` (a binary PPM picture); false on failure.
  bool SaveScreen(const std::string& path);

  // The vertical middle (screen coordinates) of the band of the selection colour that
  // column x of `window` crosses between window rows top and bottom: the selected row
  // of a list. -1 when there is none.
  int SelectedRowMiddle(unsigned long window, int x, int top, int bottom);

 private:
  bool Ping(unsigned long window, Clock::time_point deadline, FileWatch* files);
  // Waits for the next X event or file event, until `deadline`; false on timeout.
  bool WaitForInput(Clock::time_point deadline, FileWatch* files);

  struct Impl;
  Impl* impl_ = nullptr;
  std::string problem_;
};

}  // namespace benchsession
