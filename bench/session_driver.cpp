/*
 * Lets a benchmark act on the program through its process, a folder watch and the X display.
 * Program spawns it with a chosen config folder and log, polls and reaps it, and reads its peak
 * memory from /proc. FileWatch uses inotify on the catalogue's folder and records the first time
 * the named file is renamed into place or closed after writing. Desktop holds one Xlib connection.
 * It finds the program's windows through the window manager's client list and sends keys and
 * clicks through XTEST. It judges idleness by _NET_WM_PING round trips, draining the FileWatch
 * while it waits so that a save is noticed.
 */
#include "bench/session_driver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace benchsession {

// ------------------------------------------------------------------ the program

Program::~Program() { Kill(); }

bool Program::Start(const std::string& path, const std::string& config, const std::string& log) {
  std::vector<std::string> env;
  // rfind with position 0 matches only at the start, so this is a prefix test on each NAME=value
  // entry; dropping the old XDG_CONFIG_HOME leaves the one pushed below as the only one.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("XDG_CONFIG_HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + config);
  std::vector<char*> envp;
  // envp points into the strings of env, which stay alive and unchanged until posix_spawn has
  // returned.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = path;
  // argv needs writable char pointers, hence the copy; the program gets its path as argv[0] and no
  // arguments.
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, and standard output is appended to the log, which is created
  // with mode 0600 if absent. Standard error is then duplicated from descriptor 1, which works
  // only because the open of descriptor 1 comes first.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // posix_spawn returns an error number rather than setting errno; on failure pid_ is forced to
  // -1, so the other methods treat the program as not running.
  const int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) pid_ = -1;
  return pid_ > 0;
}

bool Program::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG makes this a check that does not block. A return of 0 means the child still runs. Only
  // the child's own pid means it ended, and then its status is recorded and the pid forgotten.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    Reaped(status);
    return false;
  }
  return true;
}

void Program::Reaped(int status) {
  pid_ = -1;
  ended_ = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit status " + std::to_string(WEXITSTATUS(status));
}

long Program::PeakKilobytes() const {
  if (pid_ <= 0) return -1;
  // Readable only while pid_ is set; once the child is reaped or killed this returns -1.
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // std::stol skips the blanks after the label and stops at " kB", so "VmHWM:   12345 kB" gives
    // 12345.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void Program::Kill() {
  if (pid_ <= 0) return;
  // SIGKILL cannot be caught, so the blocking waitpid returns promptly and leaves no zombie;
  // Ended() is not updated here.
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// ------------------------------------------------------------------ the file

FileWatch::FileWatch(const std::string& folder, const std::string& name) : name_(name) {
  // The folder is watched rather than the file, because a rename over the file replaces the file
  // itself. IN_MOVED_TO sees such a rename, and IN_CLOSE_WRITE sees a direct write.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

void FileWatch::Drain(Clock::time_point now) {
  // The buffer is aligned for inotify_event so the casts below are valid; reading repeats until
  // the nonblocking descriptor has nothing left.
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // len is 0 for events about the folder itself. Only the first matching event before Reset
      // stamps the time, so ReplacedAt is the earliest replacement.
      if (event->len > 0 && name_ == event->name && !replaced_) {
        replaced_ = true;
        replaced_at_ = now;
      }
      // Each record is the fixed header followed by len bytes of padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

bool FileWatch::WaitReplaced(Clock::time_point deadline) {
  // A replacement already seen returns true at once, even after the deadline.
  while (!replaced_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd fd{fd_, POLLIN, 0};
    // The +1 keeps a remainder below one millisecond from becoming a zero timeout that spins.
    if (poll(&fd, 1, static_cast<int>(left.count()) + 1) > 0) Drain(Clock::now());
  }
  return true;
}

// ------------------------------------------------------------------ the display

struct Desktop::Impl {
  Display* display = nullptr;
  Window root = 0;
  Atom protocols = 0, ping = 0, pid = 0, client_list = 0, net_name = 0, utf8 = 0;
  // Raised before each ping so that every answer can be matched to the ping that caused it.
  long stamp = 1;
  // The last click, so that a next one nearby is not taken for a double-click.
  Point last_click{-100, -100};
  int last_button = 0;
  Clock::time_point last_click_at{};
};

namespace {

// Replaces Xlib's default error handler, which ends the process, so a request on a window that has
// vanished simply fails.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::vector<unsigned char> Property(Display* d, Window w, Atom name, Atom type, int* format,
                                    unsigned long* items) {
  Atom actual = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  *items = 0;
  // The length is counted in 32-bit units, so up to 4 MiB is read; callers pass the type they
  // expect.
  if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actual, format, items, &after,
                         &data) != Success ||
      data == nullptr) {
    return {};
  }
  // Xlib hands format-32 data as an array of C long, so each item takes sizeof(long) bytes.
  // Callers step through the result by that size.
  const std::size_t unit = *format == 32 ? sizeof(long) : static_cast<std::size_t>(*format / 8);
  std::vector<unsigned char> bytes(data, data + unit * *items);
  XFree(data);
  return bytes;
}

}  // namespace

Desktop::Desktop() {
  // Allocated before any check, so the destructor can always delete it even when problem_ is set.
  impl_ = new Impl;
  Impl& d = *impl_;
  d.display = XOpenDisplay(nullptr);
  if (d.display == nullptr) {
    problem_ = "no X display (DISPLAY)";
    return;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d.display, &event, &error, &major, &minor)) {
    problem_ = "the X server has no XTEST extension";
    return;
  }
  XSetErrorHandler(IgnoreErrors);
  // The keys sent here are let go at once; a server that falls behind must not take one
  // for a key held down and repeat it.
  XAutoRepeatOff(d.display);
  d.root = DefaultRootWindow(d.display);
  d.protocols = XInternAtom(d.display, "WM_PROTOCOLS", False);
  d.ping = XInternAtom(d.display, "_NET_WM_PING", False);
  d.pid = XInternAtom(d.display, "_NET_WM_PID", False);
  d.client_list = XInternAtom(d.display, "_NET_CLIENT_LIST", False);
  d.net_name = XInternAtom(d.display, "_NET_WM_NAME", False);
  d.utf8 = XInternAtom(d.display, "UTF8_STRING", False);
  // The toolkit sends its ping answers to those that watch the root window's structure;
  // the manager's list of windows is a property of it.
  XSelectInput(d.display, d.root, StructureNotifyMask | PropertyChangeMask);
  // Makes the selection and the atoms take effect on the server before the client list is read.
  XSync(d.display, False);
  int format = 0;
  unsigned long items = 0;
  Property(d.display, d.root, d.client_list, XA_WINDOW, &format, &items);
  // An absent property reports format 0, so it counts as no list, as does any format other than
  // 32.
  if (format != 32) problem_ = "no window manager keeps _NET_CLIENT_LIST on this display";
}

Desktop::~Desktop() {
  if (impl_->display != nullptr) XCloseDisplay(impl_->display);
  delete impl_;
}

bool Desktop::WaitForInput(Clock::time_point deadline, FileWatch* files) {
  Display* d = impl_->display;
  for (;;) {
    // XPending also reads what has arrived on the socket, so an event already queued ends the wait
    // at once.
    if (XPending(d) > 0) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {files ? files->Fd() : -1, POLLIN, 0}};
    const int ready =
        poll(fds, files ? 2 : 1, static_cast<int>(std::min<long>(left.count(), 50)) + 1);
    if (files && ready > 0 && (fds[1].revents & POLLIN)) files->Drain(Clock::now());
  }
}

unsigned long Desktop::WaitForWindow(Program& program, const std::string& title,
                                     Clock::time_point deadline) {
  Impl& d = *impl_;
  for (;;) {
    int format = 0;
    unsigned long items = 0;
    const auto list = Property(d.display, d.root, d.client_list, XA_WINDOW, &format, &items);
    for (unsigned long i = 0; format == 32 && i < items; ++i) {
      Window w = 0;
      // List entries are longs, as Property explains, so each Window is copied out at that stride.
      std::memcpy(&w, list.data() + i * sizeof(long), sizeof w);
      unsigned long n = 0;
      const auto pid = Property(d.display, w, d.pid, XA_CARDINAL, &format, &n);
      if (format != 32 || n != 1) continue;
      long owner = 0;
      std::memcpy(&owner, pid.data(), sizeof owner);
      // Windows of other processes, or with no _NET_WM_PID, are skipped.
      if (owner != program.Pid()) continue;
      // Told when it maps or is renamed.
      XSelectInput(d.display, w, StructureNotifyMask | PropertyChangeMask);
      const auto name = Property(d.display, w, d.net_name, d.utf8, &format, &n);
      // The title must equal the _NET_WM_NAME bytes exactly, with no trimming.
      if (std::string(name.begin(), name.end()) != title) continue;
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(d.display, w, &attributes) && attributes.map_state == IsViewable)
        return w;
    }
    // A program that has ended yields 0 without waiting for the deadline.
    if (!program.Running()) return 0;
    // Waits at most 20 ms for an X event, so the list is read again at least that often even
    // without events. Once the deadline has passed with nothing found, the result is 0.
    if (!WaitForInput(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)), nullptr) &&
        Clock::now() >= deadline) {
      return 0;
    }
    // The events only served to wake the wait; they are read and dropped so that XPending does not
    // stay positive.
    while (XPending(d.display) > 0) {
      XEvent event;
      XNextEvent(d.display, &event);
    }
  }
}

namespace {

// Whether a pop-up menu of the program is mapped: an override-redirect window of its own
// that is no tooltip.
bool MenuShows(Display* d, Window root_window, Atom pid_atom, pid_t pid) {
  // Interned once, on the first call, using the display passed then.
  static const Atom type_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  static const Atom tooltip_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  bool shown = false;
  if (!XQueryTree(d, root_window, &root, &parent, &children, &count)) return false;
  for (unsigned int i = 0; i < count && !shown; ++i) {
    XWindowAttributes attributes{};
    // Only mapped override-redirect top-level windows are considered, since the window manager
    // does not take charge of those.
    if (!XGetWindowAttributes(d, children[i], &attributes) || !attributes.override_redirect ||
        attributes.map_state != IsViewable) {
      continue;
    }
    int format = 0;
    unsigned long n = 0;
    const auto owner_bytes = Property(d, children[i], pid_atom, XA_CARDINAL, &format, &n);
    long owner = 0;
    // owner stays 0 when there is no single 32-bit _NET_WM_PID, so such a window is not matched to
    // the program.
    if (format == 32 && n == 1) std::memcpy(&owner, owner_bytes.data(), sizeof owner);
    if (owner != pid) continue;
    const auto types = Property(d, children[i], type_atom, XA_ATOM, &format, &n);
    // Counted as a menu unless one of its window types is the tooltip type; the first such window
    // ends the search.
    shown = true;
    for (unsigned long t = 0; format == 32 && t < n; ++t) {
      Atom type = 0;
      std::memcpy(&type, types.data() + t * sizeof(long), sizeof type);
      if (type == tooltip_atom) shown = false;
    }
  }
  if (children != nullptr) XFree(children);
  return shown;
}

}  // namespace

bool Desktop::WaitForMenu(Program& program, Clock::time_point deadline) {
  while (!MenuShows(impl_->display, impl_->root, impl_->pid, program.Pid())) {
    if (!program.Running() || Clock::now() >= deadline) return false;
    // Polls about once a millisecond and gives up early when the program has ended.
    usleep(1000);
  }
  return true;
}

bool Desktop::WaitForNoMenu(Program& program, Clock::time_point deadline) {
  while (MenuShows(impl_->display, impl_->root, impl_->pid, program.Pid())) {
    if (!program.Running() || Clock::now() >= deadline) return false;
    usleep(1000);
  }
  return true;
}

bool Desktop::Ping(unsigned long window, Clock::time_point deadline, FileWatch* files) {
  Impl& d = *impl_;
  // A fresh stamp goes in the timestamp slot, so that a late answer to an earlier ping is not
  // taken for this one.
  const long stamp = ++d.stamp;
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = window;
  ping.xclient.message_type = d.protocols;
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(d.ping);
  ping.xclient.data.l[1] = stamp;
  ping.xclient.data.l[2] = static_cast<long>(window);
  // Sent straight to the window with no event mask. The answer goes to the root window, where the
  // constructor selected input.
  XSendEvent(d.display, window, False, NoEventMask, &ping);
  XFlush(d.display);
  for (;;) {
    if (!WaitForInput(deadline, files)) return false;
    XEvent event;
    XNextEvent(d.display, &event);
    // Every other event is read and dropped.
    if (event.type == ClientMessage && event.xclient.window == d.root &&
        event.xclient.message_type == d.protocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == d.ping && event.xclient.data.l[1] == stamp) {
      // File events that came in with the answer are recorded before returning, so Replaced() is
      // current.
      if (files) files->Drain(Clock::now());
      return true;
    }
  }
}

bool Desktop::WaitFree(unsigned long window, Clock::time_point deadline, FileWatch* files) {
  // The server has taken the input sent before, so that it reaches the window first.
  XSync(impl_->display, False);
  // The second ping is sent only after the first is answered; a timeout on either gives false.
  return Ping(window, deadline, files) && Ping(window, deadline, files);
}

Point Desktop::Origin(unsigned long window) {
  int x = 0, y = 0;
  Window child = 0;
  // Maps the window's (0, 0) to root coordinates; if that fails, x and y stay 0.
  XTranslateCoordinates(impl_->display, window, impl_->root, 0, 0, &x, &y, &child);
  return {x, y};
}

Point Desktop::Size(unsigned long window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(impl_->display, window, &attributes);
  return {attributes.width, attributes.height};
}

void Desktop::Key(const std::string& keysym) {
  Display* d = impl_->display;
  // An unknown name or an unmapped keysym yields keycode 0.
  const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  // Press and release go out back to back; XFlush sends them without waiting for the server to
  // handle them.
  XTestFakeKeyEvent(d, key, True, CurrentTime);
  XTestFakeKeyEvent(d, key, False, CurrentTime);
  XFlush(d);
}

void Desktop::Hold(const std::string& keysym, bool down) {
  Display* d = impl_->display;
  const KeyCode key = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(d, key, down ? True : False, CurrentTime);
  XFlush(d);
}

void Desktop::Type(const std::string& text) {
  // Each character is taken as a keysym name and sent as its own press and release with no
  // modifier held; letters and digits are their own keysym names.
  for (char c : text) Key(std::string(1, c));
}

void Desktop::MoveTo(Point at) {
  XTestFakeMotionEvent(impl_->display, -1, at.x, at.y, CurrentTime);
  XFlush(impl_->display);
}

void Desktop::Button(int button, bool down) {
  XTestFakeButtonEvent(impl_->display, static_cast<unsigned>(button), down ? True : False,
                       CurrentTime);
  XFlush(impl_->display);
}

void Desktop::Click(Point at, int button) {
  Impl& d = *impl_;
  // A person's two single clicks at one place come further apart than a double-click.
  if (button == d.last_button && std::abs(at.x - d.last_click.x) < 10 &&
      std::abs(at.y - d.last_click.y) < 10 &&
      Clock::now() - d.last_click_at < std::chrono::milliseconds(800)) {
    at.x += at.x - d.last_click.x >= 0 ? 12 : -12;
  }
  d.last_click = at;
  d.last_button = button;
  d.last_click_at = Clock::now();
  MoveTo(at);
  Button(button, true);
  Button(button, false);
}

void Desktop::Flush() { XFlush(impl_->display); }

bool Desktop::SaveScreen(const std::string& path) {
  Display* d = impl_->display;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, impl_->root, &attributes)) return false;
  // Reads the whole root window in one request. Each pixel is then split into red, green and blue
  // from bits 16–23, 8–15 and 0–7.
  XImage* image = XGetImage(d, impl_->root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  std::ofstream out(path, std::ios::binary);
  // A binary PPM header: the magic, the width and height, and a maximum channel value of 255.
  out << "P6\n" << attributes.width << " " << attributes.height << "\n255\n";
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff),
                           static_cast<char>((pixel >> 8) & 0xff), static_cast<char>(pixel & 0xff)};
      out.write(rgb, 3);
    }
  }
  XDestroyImage(image);
  return static_cast<bool>(out);
}

int Desktop::SelectedRowMiddle(unsigned long window, int x, int top, int bottom) {
  Display* d = impl_->display;
  XImage* image =
      XGetImage(d, window, x, top, 1, static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  // The toolkit's selection is a saturated blue; text, frames and focus lines are grey or
  // too thin to count.
  int best_start = -1, best_length = 0, start = -1;
  // Runs one step past the last row, which counts as not blue, so a band that touches the bottom
  // is still closed and measured.
  for (int y = 0; y <= bottom - top; ++y) {
    bool blue = false;
    if (y < bottom - top) {
      const unsigned long pixel = XGetPixel(image, 0, y);
      const int r = static_cast<int>((pixel >> 16) & 0xff),
                g = static_cast<int>((pixel >> 8) & 0xff), b = static_cast<int>(pixel & 0xff);
      blue = b > 140 && b > r + 60 && g > 60;
    }
    if (blue && start < 0) start = y;
    if (!blue && start >= 0) {
      // Only a strictly longer band replaces the best one, so among equal bands the upper one
      // wins.
      if (y - start > best_length) {
        best_length = y - start;
        best_start = start;
      }
      start = -1;
    }
  }
  XDestroyImage(image);
  // One row, whole: 18 pixels, less a line or two of frame.
  if (best_length < 14 || best_length > 20) return -1;
  // For example, a band starting at y = 30 with length 16, top = 100 and the window at screen y =
  // 200 gives 200 + 100 + 30 + 8 = 338.
  return Origin(window).y + top + best_start + best_length / 2;
}

}  // namespace benchsession
