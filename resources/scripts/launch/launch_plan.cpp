#include "resources/scripts/launch/launch_plan.h"

#include <algorithm>
#include <array>

namespace launchscript {

namespace {

constexpr std::array<const char*, 7> kTerminalApps = {"Terminal",   "iTerm",     "MacWise",  "X11",
                                                      "Terminator", "MacTelnet", "dataComet"};
constexpr std::array<const char*, 2> kTransferApps = {"Cyberduck", "Transmit"};
constexpr std::array<const char*, 4> kTypes = {"ssh", "sftp", "ftp", "telnet"};

template <std::size_t N>
bool OneOf(const std::string& value, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return value == n; });
}

bool HasBlankOrControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == 0x7f;
  });
}

// A record value in a message: quoted, with control characters as \xNN, so that a
// message stays one line whatever the value holds; a long value is cut short.
std::string Quoted(const std::string& value) {
  static const char* kHex = "0123456789abcdef";
  constexpr std::size_t kShown = 80;
  std::string out = "\"";
  for (char ch : value.substr(0, kShown)) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  if (value.size() > kShown) return out + "...\" (" + std::to_string(value.size()) + " bytes)";
  return out + "\"";
}

bool IsAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool AllOf(const std::string& text, bool (*ok)(unsigned char)) {
  return std::all_of(text.begin(), text.end(),
                     [ok](char c) { return ok(static_cast<unsigned char>(c)); });
}

// A DNS name or IPv4 address, or an IPv6 literal with an optional %zone.
bool IsHostName(const std::string& host) {
  if (host.find(':') == std::string::npos) {
    return AllOf(host,
                 [](unsigned char c) { return IsAlnum(c) || c == '.' || c == '_' || c == '-'; });
  }
  std::size_t zone = host.find('%');
  std::string address = host.substr(0, zone);
  if (!AllOf(address, [](unsigned char c) { return IsHex(c) || c == ':' || c == '.'; }))
    return false;
  if (zone == std::string::npos) return true;
  std::string name = host.substr(zone + 1);
  return !name.empty() && AllOf(name, [](unsigned char c) {
    return IsAlnum(c) || c == '_' || c == '.' || c == '-';
  });
}

// Letters (also non-ASCII ones), digits and ._-+@ : nothing a shell reads specially.
// "@" stays allowed because many accounts are named user@domain; sftp, whose
// destination is user@host:path, refuses it on its own.
bool IsUserName(const std::string& user) {
  return AllOf(user, [](unsigned char c) {
    return IsAlnum(c) || c >= 0x80 || c == '.' || c == '_' || c == '-' || c == '+' || c == '@';
  });
}

// A host or user could otherwise be read as an option, or split into several words
// by a client or terminal that parses its arguments again.
std::string CheckName(const std::string& what, const std::string& value) {
  if (!value.empty() && value.front() == '-')
    return what + " " + Quoted(value) + " starts with '-'";
  if (HasBlankOrControl(value))
    return what + " " + Quoted(value) + " holds blanks or control characters";
  if (what == "address" && !IsHostName(value))
    return what + " " + Quoted(value) + " is not a host name or IP address";
  if (what == "user" && !IsUserName(value))
    return what + " " + Quoted(value) +
           " may hold only letters, digits and the characters . _ - + @";
  return {};
}

// ssh takes "none", one character, or ^ and a character for a control character.
bool IsEscapeChar(const std::string& esc) {
  auto printable = [](char ch) { return ch > 0x20 && ch < 0x7f; };
  if (esc == "none") return true;
  if (esc.size() == 1) return printable(esc[0]);
  return esc.size() == 2 && esc[0] == '^' && esc[1] >= '@' && esc[1] <= '~';
}

// sftp runs "get <dir>" unquoted when dir is no directory, and globs it: only plain
// path characters may pass.
bool IsSafeSftpDir(const std::string& dir) {
  if (dir.front() == '-') return false;
  return !HasBlankOrControl(dir) && dir.find_first_of("'\"\\*?[]{}") == std::string::npos;
}

// sshpass gives up on the question about an unknown host key, and the terminal closes
// without a word; so it is used only for a host whose key ssh already knows.
bool HostKeyKnown(const std::string& host, const std::string& port, const SystemAccess& system) {
  auto keygen = system.find_program("ssh-keygen");
  if (!keygen) return false;
  std::string name = port.empty() || port == "22" ? host : "[" + host + "]:" + port;
  auto lines = system.read_lines({*keygen, "-F", name});
  return std::any_of(lines.begin(), lines.end(),
                     [](const std::string& l) { return !l.empty() && l.front() != '#'; });
}

bool IsTerminator(const std::string& path, const SystemAccess& system) {
  std::optional<std::string> real = system.real_path ? system.real_path(path) : path;
  if (!real) return false;
  std::size_t slash = real->rfind('/');
  return real->substr(slash == std::string::npos ? 0 : slash + 1) == "terminator";
}

// Returns the normalised port ("" when none) or nothing when it is not 1-65535.
std::optional<std::string> CheckPort(const std::string& port) {
  if (port.empty()) return std::string();
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int value = std::stoi(port);
  if (value < 1 || value > 65535) return std::nullopt;
  return std::to_string(value);
}

bool Contains(const std::vector<std::string>& lines, const std::string& value) {
  return std::find(lines.begin(), lines.end(), value) != lines.end();
}

// A host holding ':' is an IPv6 literal, which URLs and sftp's host:path want in brackets.
std::string BracketedHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

std::string UrlHost(const std::string& host) {
  if (host.find(':') == std::string::npos) return PercentEncode(host, false);
  std::string out = "[";
  for (char c : host) out += c == ':' ? std::string(":") : PercentEncode(std::string(1, c), false);
  return out + "]";
}

std::string Url(const std::string& scheme, const std::string& user, const std::string& host,
                const std::string& port, const std::string& dir) {
  std::string url = scheme + "://";
  if (!user.empty()) url += PercentEncode(user, false) + "@";
  url += UrlHost(host);
  if (!port.empty()) url += ":" + port;
  if (!dir.empty()) url += PercentEncode(dir.front() == '/' ? dir : "/" + dir, true);
  return url;
}

struct Fields {
  Fields() = default;
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;
  ~Fields() { WipeText(password); }
  std::string app, type, host, user, password, dir, port, version, enc, esc, commands;
};

constexpr std::size_t kDefaultExecBudget = (2u << 20) - (64u << 10);

// Why the system would refuse to start argv, or the empty text. `extra`: bytes of
// arguments added at start.
std::string CheckRunnable(const std::vector<std::string>& argv, std::size_t extra,
                          std::size_t budget) {
  const std::size_t ptr = sizeof(char*);
  std::size_t total = extra + ptr;
  for (const auto& arg : argv) {
    if (arg.size() > kMaxArgument) {
      return "the connection is too long to run: one argument of " + argv.front() + " would be " +
             std::to_string(arg.size()) + " bytes, and a program takes at most " +
             std::to_string(kMaxArgument);
    }
    total += arg.size() + 1 + ptr;
  }
  if (total > budget) {
    return "the connection is too long to run: the arguments of " + argv.front() + " would take " +
           std::to_string(total) + " bytes, and this system leaves room for " +
           std::to_string(budget);
  }
  return {};
}

// One word of lftp's commands: inside double quotes, where only \\ and \" are escapes.
std::string LftpWord(const std::string& text) { return "\"" + EscapeForDoubleQuotes(text) + "\""; }

// sshpass's status when the server asks for the password again.
constexpr int kSshpassRefused = 5;

PlanResult Refuse(std::string reason) { return {std::nullopt, std::move(reason), false}; }
PlanResult Missing(std::string reason) { return {std::nullopt, std::move(reason), true}; }

}  // namespace

std::string QuoteForShell(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '\\') {
      // fish reads \\ as an escape even inside single quotes.
      out += "'\\\\'";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string RemoteCommand(const std::string& dir, const std::string& commands) {
  if (dir.empty() && commands.empty()) return {};
  std::string cd;
  if (!dir.empty()) {
    // A leading ~ stays unquoted so that the remote shell still finds the home folder.
    if (dir == "~") {
      cd = "cd ~";
    } else if (dir.rfind("~/", 0) == 0) {
      cd = "cd ~/" + QuoteForShell(dir.substr(2));
    } else {
      cd = "cd " + QuoteForShell(dir);
    }
  }
  // The commands are one quoted word for eval, so a trailing comment, '&' or ';' ends
  // inside it and cannot swallow the login shell that follows.
  std::string run = commands.empty() ? "" : "eval " + QuoteForShell(commands);
  std::string line;
  if (!cd.empty() && !run.empty()) {
    line = cd + " && " + run;
  } else {
    line = cd.empty() ? run : cd;
  }
  return line + "; exec \"$SHELL\" -l";
}

std::string PercentEncode(const std::string& text, bool keep_slash) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || (keep_slash && c == '/');
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

PlanResult PlanLaunch(const LaunchRecord& record, const SystemAccess& system) {
  Fields f;
  f.app = RecordValue(record, "_App");
  f.type = RecordValue(record, "_Type");
  f.host = RecordValue(record, "Address");
  f.user = RecordValue(record, "User");
  f.password = RecordValue(record, "Pass");
  f.dir = RecordValue(record, "Dir");
  f.version = RecordValue(record, "_Version");
  f.enc = RecordValue(record, "Enc");
  f.esc = RecordValue(record, "EscChar");
  f.commands = RecordValue(record, "Commands");

  bool terminal = OneOf(f.app, kTerminalApps);
  if (!terminal && !OneOf(f.app, kTransferApps)) {
    return Refuse("unknown client application " + Quoted(f.app));
  }
  if (!OneOf(f.type, kTypes)) return Refuse("unknown connection type " + Quoted(f.type));
  const std::pair<const char*, const std::string*> sized[] = {
      {"the address is", &f.host},
      {"the user is", &f.user},
      {"the start directory is", &f.dir},
      {"the commands are", &f.commands},
      {"the escape character is", &f.esc},
      {"the cipher is", &f.enc},
      {"the protocol version is", &f.version}};
  for (const auto& [what, value] : sized) {
    if (value->size() > kMaxArgument) {
      return Refuse(std::string(what) + " too long to run: " + std::to_string(value->size()) +
                    " bytes, and a program takes at most " + std::to_string(kMaxArgument) +
                    " in one argument");
    }
  }
  const std::size_t budget = system.exec_budget ? system.exec_budget : kDefaultExecBudget;
  if (f.host.empty()) return Refuse("the connection has no address");
  if (auto e = CheckName("address", f.host); !e.empty()) return Refuse(e);
  if (auto e = CheckName("user", f.user); !e.empty()) return Refuse(e);
  auto port = CheckPort(RecordValue(record, "_Port"));
  if (!port)
    return Refuse("port " + Quoted(RecordValue(record, "_Port")) +
                  " is not a number from 1 to 65535");
  f.port = *port;

  LaunchPlan plan;
  if (!terminal) {
    if (f.type == "telnet") return Refuse(f.app + " cannot open a telnet connection");
    auto opener = system.find_program("xdg-open");
    if (!opener) return Missing("xdg-open is not installed");
    std::string scheme = f.type == "ftp" ? "ftp" : "sftp";
    // The password stays out of the address; the transfer client asks for it.
    plan.argv = {*opener, Url(scheme, f.user, f.host, f.port, f.dir)};
    plan.opens = scheme + ":// addresses";
    if (auto e = CheckRunnable(plan.argv, 0, budget); !e.empty()) return Refuse(e);
    return {std::move(plan), {}, false};
  }

  // The client program and its arguments, run inside the terminal.
  std::vector<std::string> client;
  // For lftp: its "open" command up to the host, and the rest of its commands.
  bool lftp_program = false;
  std::string lftp_open, lftp_rest;
  if (f.type == "ssh") {
    auto ssh = system.find_program("ssh");
    if (!ssh) return Missing("ssh is not installed");
    client = {*ssh};
    if (!f.user.empty()) client.insert(client.end(), {"-l", f.user});
    if (!f.port.empty()) client.insert(client.end(), {"-p", f.port});
    if (!f.esc.empty()) {
      if (!IsEscapeChar(f.esc)) {
        return Refuse("escape character " + Quoted(f.esc) +
                      " is not \"none\", one character or ^ and one character");
      }
      client.insert(client.end(), {"-e", f.esc});
    }
    if (!f.enc.empty() && f.enc != "Auto") {
      if (Contains(system.read_lines({*ssh, "-Q", "cipher"}), f.enc)) {
        client.insert(client.end(), {"-c", f.enc});
      } else {
        plan.notes.push_back("cipher " + Quoted(f.enc) +
                             " is not offered by ssh; using its default");
      }
    }
    if (f.version == "1" || f.version == "2") {
      if (Contains(system.read_lines({*ssh, "-Q", "protocol-version"}), f.version)) {
        client.push_back("-" + f.version);
      } else {
        plan.notes.push_back("ssh does not speak protocol version " + f.version +
                             "; using its default");
      }
    }
    std::string remote = RemoteCommand(f.dir, f.commands);
    if (!remote.empty()) client.push_back("-t");
    client.insert(client.end(), {"--", f.host});
    if (!remote.empty()) client.push_back(remote);
  } else if (f.type == "sftp") {
    auto sftp = system.find_program("sftp");
    if (!sftp) return Missing("sftp is not installed");
    if (f.user.find('@') != std::string::npos) {
      return Refuse("sftp cannot log in as " + Quoted(f.user) + ": its destination is user@host");
    }
    client = {*sftp};
    if (!f.port.empty()) client.insert(client.end(), {"-P", f.port});
    std::string dest = (f.user.empty() ? "" : f.user + "@") + BracketedHost(f.host);
    if (!f.dir.empty() && !IsSafeSftpDir(f.dir)) {
      plan.notes.push_back("sftp cannot safely start in the directory " + Quoted(f.dir) +
                           "; starting in the home folder");
    } else if (!f.dir.empty()) {
      // After the host "sftp", a directory "//..." would make an sftp:// address of
      // another host; one leading slash names the same folder.
      std::string dir = f.dir;
      while (dir.size() > 1 && dir[0] == '/' && dir[1] == '/') dir.erase(0, 1);
      // The closing '/' makes sftp fetch nothing when the path is no directory.
      dest += ":" + dir + (dir.back() == '/' ? "" : "/");
    }
    client.insert(client.end(), {"--", dest});
  } else if (f.type == "ftp") {
    if (auto lftp = system.find_program("lftp")) {
      // lftp reads its commands from descriptor 3: an ftp:// address would take the
      // directory as relative to the login folder, and the password stays off the
      // command line. lftp quits when these first commands fail; after the echo, a
      // directory that cannot be entered or a refused login leaves it at its prompt.
      lftp_program = true;
      client = {*lftp, "-e", "source /dev/fd/3 || echo -n"};
      lftp_open = "open";
      if (!f.user.empty()) lftp_open += " --user " + LftpWord(f.user);
      if (!f.port.empty()) lftp_rest = " -p " + f.port;
      lftp_rest += " " + LftpWord(f.host) + "\n";
      if (f.dir.find_first_of("\r\n") != std::string::npos) {
        // lftp ends a command at a line break, even inside quotes.
        plan.notes.push_back("lftp cannot change to the directory " + Quoted(f.dir) +
                             "; starting in the login folder");
      } else if (!f.dir.empty()) {
        // lftp's cd goes to another site when its argument reads as an address
        // ("ftp://", "sftp://", "file:", "bm:", "slot:"), and "-" is the last folder of
        // an earlier session. Every address starts with a letter: a directory that
        // does not start with '/' or '~' gets "./", the same folder and never an address.
        const bool anchored = f.dir.front() == '/' || f.dir.front() == '~';
        lftp_rest += "cd " + LftpWord(anchored ? f.dir : "./" + f.dir) + "\n";
      }
    } else if (auto ftp = system.find_program("ftp")) {
      // The classic client takes only host and port; it asks for the user itself.
      client = {*ftp, f.host};
      if (!f.port.empty()) client.push_back(f.port);
      if (!f.user.empty() || !f.dir.empty()) {
        plan.notes.push_back("ftp takes no user or directory; install lftp for them");
      }
    } else {
      return Missing("no FTP client is installed (lftp or ftp)");
    }
  } else {
    auto telnet = system.find_program("telnet");
    if (!telnet) return Missing("telnet is not installed");
    client = {*telnet};
    if (!f.user.empty()) client.insert(client.end(), {"-l", f.user});
    client.push_back(f.host);
    if (!f.port.empty()) client.push_back(f.port);
  }

  const std::string name = client.front().substr(client.front().rfind('/') + 1);
  plan.exec.name = name;
  plan.exec.argv = client;
  if (lftp_program) plan.exec.input = lftp_open + lftp_rest;
  if (!f.password.empty()) {
    // Why the stored password is not typed, when it is not; the client then asks.
    std::string not_typed;
    if (f.type == "ftp" && !lftp_program) {
      not_typed = "ftp does not type the stored password; install lftp to have it typed";
    } else if (f.password.find_first_of("\r\n") != std::string::npos) {
      not_typed = "the stored password holds a line break and cannot be typed as one line; " +
                  name + " asks for it";
    } else if (f.password.size() > kMaxTypedPassword) {
      not_typed = "the stored password is longer than " + std::to_string(kMaxTypedPassword) +
                  " bytes, more than can be typed; " + name + " asks for it";
    } else if (f.type == "telnet") {
      if (std::any_of(f.password.begin(), f.password.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        // The terminal would act on them (^C, ^U, telnet's escape ^]) instead of typing.
        not_typed = "the stored password holds control characters and cannot be typed; " + name +
                    " asks for it";
      } else {
        // The server asks on the terminal, where the exec mode answers its prompts.
        plan.exec.password_argv = client;
        plan.exec.answer_prompts = true;
        plan.exec.login_user = f.user;
      }
    } else if (lftp_program) {
      if (f.user.empty()) {
        not_typed = "lftp logs in anonymously without a user; the stored password is not used";
      } else {
        plan.exec.password_argv = client;
        plan.exec.input_before = lftp_open + " --password \"";
        plan.exec.input_after = "\"" + lftp_rest;
        plan.exec.quote_password = true;
      }
    } else if (auto sshpass = system.find_program("sshpass"); !sshpass) {
      not_typed = "sshpass is not installed; " + name + " asks for the password";
    } else if (!HostKeyKnown(f.host, f.port, system)) {
      // sshpass would give up on the question about an unknown host key.
      not_typed = "the key of " + f.host + " is not known yet; " + name +
                  " asks for the password once you have checked the key";
    } else {
      plan.exec.password_argv = {*sshpass, "-d", "3"};
      plan.exec.password_argv.insert(plan.exec.password_argv.end(), client.begin(), client.end());
      plan.exec.input_after = "\n";
      plan.exec.refused_status = kSshpassRefused;
    }
    if (!not_typed.empty()) plan.notes.push_back(not_typed);
    if (!plan.exec.password_argv.empty()) plan.password = f.password;
  }
  plan.exec.notes = plan.notes;
  // The record has no label: the window is named by where it logs in, never by more.
  plan.exec.title = f.user.empty() ? f.host : f.user + "@" + f.host;

  // The terminal emulator: the desktop's default, or the one the client name asks for.
  auto xterm = f.app == "X11" ? system.find_program("xterm") : std::nullopt;
  auto terminator = f.app == "Terminator" ? system.find_program("terminator") : std::nullopt;
  if (xterm) {
    plan.argv = {*xterm, "-e"};
  } else if (terminator) {
    plan.argv = {*terminator, "-x"};
  } else if (auto fallback = system.find_program("x-terminal-emulator")) {
    plan.argv = {*fallback, "-e"};
  } else if (auto plain = system.find_program("xterm")) {
    plan.argv = {*plain, "-e"};
  } else {
    return Missing("no terminal emulator is installed (x-terminal-emulator or xterm)");
  }
  // A running terminator would otherwise take the command over D-Bus and hand it to a
  // shell as one line.
  if (IsTerminator(plan.argv.front(), system)) plan.argv.insert(plan.argv.begin() + 1, "-u");
  // The terminal also gets "<folder>/168 --exec <folder>/argv".
  constexpr std::size_t kExecWords = 3 * 4096;
  for (const auto* argv : {&plan.argv, &plan.exec.argv, &plan.exec.password_argv}) {
    if (argv->empty()) continue;
    if (auto e = CheckRunnable(*argv, argv == &plan.argv ? kExecWords : 0, budget); !e.empty())
      return Refuse(e);
  }
  if (EncodeExecPlan(plan.exec).size() > kMaxExecFile) {
    return Refuse("the connection is too long to run");
  }
  return {std::move(plan), {}, false};
}

}  // namespace launchscript
