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
// message stays one line whatever the value holds.
std::string Quoted(const std::string& value) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A host or user could otherwise be read as an option, or split into several words
// by a client that parses its arguments again.
std::string CheckName(const std::string& what, const std::string& value) {
  if (!value.empty() && value.front() == '-')
    return what + " " + Quoted(value) + " starts with '-'";
  if (HasBlankOrControl(value))
    return what + " " + Quoted(value) + " holds blanks or control characters";
  return {};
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
  std::string app, type, host, user, password, dir, port, version, enc, esc, commands;
};

PlanResult Refuse(std::string reason) { return {std::nullopt, std::move(reason), false}; }
PlanResult Missing(std::string reason) { return {std::nullopt, std::move(reason), true}; }

}  // namespace

std::string QuoteForShell(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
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
  std::string line;
  if (!cd.empty() && !commands.empty()) {
    line = cd + " && " + commands;
  } else {
    line = cd.empty() ? commands : cd;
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
    return {std::move(plan), {}, false};
  }

  // The client program and its arguments, run inside the terminal.
  std::vector<std::string> client;
  if (f.type == "ssh") {
    auto ssh = system.find_program("ssh");
    if (!ssh) return Missing("ssh is not installed");
    client = {*ssh};
    if (!f.user.empty()) client.insert(client.end(), {"-l", f.user});
    if (!f.port.empty()) client.insert(client.end(), {"-p", f.port});
    if (!f.esc.empty()) client.insert(client.end(), {"-e", f.esc});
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
    if (f.user.find(':') != std::string::npos) {
      return Refuse("user " + Quoted(f.user) + " holds ':', which sftp cannot take");
    }
    if (!f.dir.empty() && f.dir.back() == '\\') {
      return Refuse("sftp cannot start in a directory whose name ends with a backslash");
    }
    client = {*sftp};
    if (!f.port.empty()) client.insert(client.end(), {"-P", f.port});
    std::string dest = (f.user.empty() ? "" : f.user + "@") + BracketedHost(f.host);
    if (!f.dir.empty()) {
      // sftp changes there with its own command line, cd "<dir>": only the quote
      // needs a backslash there.
      std::string escaped;
      for (char c : f.dir) {
        if (c == '"') escaped += '\\';
        escaped += c;
      }
      dest += ":" + escaped;
    }
    client.insert(client.end(), {"--", dest});
  } else if (f.type == "ftp") {
    if (auto lftp = system.find_program("lftp")) {
      client = {*lftp, Url("ftp", f.user, f.host, f.port, f.dir)};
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

  if (!f.password.empty()) {
    if (auto sshpass = system.find_program("sshpass")) {
      client.insert(client.begin(), {*sshpass, "-f", ""});
      plan.password = f.password;
    }
  }

  // The terminal emulator: the desktop's default, or the one the client name asks for.
  std::vector<std::string> terminal_argv;
  auto xterm = f.app == "X11" ? system.find_program("xterm") : std::nullopt;
  auto terminator = f.app == "Terminator" ? system.find_program("terminator") : std::nullopt;
  if (xterm) {
    terminal_argv = {*xterm, "-e"};
  } else if (terminator) {
    terminal_argv = {*terminator, "-x"};
  } else if (auto fallback = system.find_program("x-terminal-emulator")) {
    terminal_argv = {*fallback, "-e"};
  } else if (auto plain = system.find_program("xterm")) {
    terminal_argv = {*plain, "-e"};
  } else {
    return Missing("no terminal emulator is installed (x-terminal-emulator or xterm)");
  }
  plan.argv = terminal_argv;
  if (!plan.password.empty()) plan.password_path_arg = terminal_argv.size() + 2;
  plan.argv.insert(plan.argv.end(), client.begin(), client.end());
  return {std::move(plan), {}, false};
}

}  // namespace launchscript
