#include "resources/scripts/launch/login_typist.h"

#include <utility>

#include "resources/scripts/launch/launch_record.h"

namespace launchscript {

namespace {

// More than any prompt; older bytes of a long line cannot make one.
constexpr std::size_t kKeptLine = 256;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string_view TrimmedEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

LoginTypist::LoginTypist(std::string user, std::string* password)
    : user_(std::move(user)), password_(*password) {
  WipeText(*password);
}

LoginTypist::~LoginTypist() {
  WipeText(password_);
  WipeText(typed_line_);
}

LoginTypist::Prompt LoginTypist::PromptShown() const {
  const std::string_view line = TrimmedEnd(line_);
  // "Password:", "password:"; "login:", "Login:", "vm login:".
  if (EndsWith(line, "assword:")) return Prompt::kPassword;
  if (EndsWith(line, "ogin:")) return Prompt::kLogin;
  // "$ ", "# ", "% ", "> ", "me@vm:~$ ".
  if (!line.empty() && std::string_view("$#%>").find(line.back()) != std::string_view::npos) {
    return Prompt::kShell;
  }
  return Prompt::kNone;
}

void LoginTypist::UserGiven(std::string_view name, bool known) {
  user_given_ = true;
  echo_pending_ = true;
  at_login_prompt_ = false;
  name_known_ = known;
  name_line_ = login_prompt_;
  name_line_ += name;
}

bool LoginTypist::IsEcho(std::string_view line) const {
  return name_known_ && line == TrimmedEnd(name_line_);
}

// The line so far may still end as the name's echo.
bool LoginTypist::MayBecomeEcho() const { return name_known_ && name_line_.starts_with(line_); }

void LoginTypist::Finish(State state) {
  state_ = state;
  unsettled_ = false;
  WipeText(password_);
  WipeText(typed_line_);
}

void LoginTypist::Shown(std::string_view bytes) {
  if (state_ != State::kWaiting && state_ != State::kTyped) return;
  for (char c : bytes) {
    // Telnet servers pad with NULs.
    if (c == '\r' || c == '\0') continue;
    // An erased character is echoed as "\b \b": the line as it reads.
    if (c == '\b') {
      if (!line_.empty()) line_.pop_back();
      continue;
    }
    if (c != '\n') {
      line_ += c;
      if (line_.size() > kKeptLine) line_.erase(0, line_.size() - kKeptLine);
      continue;
    }
    const std::string_view line = TrimmedEnd(line_);
    // A whole line after the password: the server's answer.
    if (state_ == State::kTyped && !line.empty()) {
      Finish(line.rfind("Login incorrect", 0) == 0 ? State::kRefused : State::kLoggedIn);
      line_.clear();
      return;
    }
    // After the user name, its echo; any other line is the session's.
    if (user_given_ && !line.empty()) {
      if (!echo_pending_ || !IsEcho(line)) {
        Finish(State::kNoPassword);
        line_.clear();
        return;
      }
      echo_pending_ = false;
    }
    line_.clear();
  }
  unsettled_ = !line_.empty();
}

void LoginTypist::Typed(std::string_view bytes) {
  if (state_ != State::kWaiting) return;
  for (char c : bytes) {
    // The password prompt follows the user name at once: a key typed before it is the
    // person's own answer, or the session's.
    if (user_given_) {
      Finish(State::kLeft);
      return;
    }
    // The keys that erase a character and the whole line, as the server's terminal
    // takes them by default; it echoes each erased character as "\b \b".
    if (c == '\b' || c == '\x7f') {
      if (!typed_line_.empty()) typed_line_.pop_back();
      continue;
    }
    if (c == '\x15') {
      WipeText(typed_line_);
      continue;
    }
    if (c != '\r' && c != '\n') {
      // Other keys (^W, arrows) change the line in ways its echo would not tell.
      if (static_cast<unsigned char>(c) < 0x20 || typed_line_.size() >= kKeptLine) {
        typed_line_known_ = false;
      } else {
        typed_line_ += c;
      }
      continue;
    }
    if (at_login_prompt_) {
      UserGiven(typed_line_, typed_line_known_);
    } else if (++lines_typed_ >= 2) {
      Finish(State::kLeft);
      return;
    }
    // It may have been an answer of the person's own, a password say.
    WipeText(typed_line_);
    typed_line_known_ = true;
  }
}

bool LoginTypist::Settling() const {
  return unsettled_ && (state_ == State::kWaiting || state_ == State::kTyped);
}

bool LoginTypist::AwaitingPasswordPrompt() const {
  return state_ == State::kWaiting && user_given_;
}

void LoginTypist::PasswordPromptOverdue() {
  if (AwaitingPasswordPrompt()) Finish(State::kNoPassword);
}

std::string LoginTypist::Settle(bool echoes) {
  if (!Settling()) return {};
  unsettled_ = false;
  const Prompt prompt = PromptShown();
  if (state_ == State::kTyped) {
    // Asked again: the password was refused. Anything else, a shell's prompt say, is
    // the session.
    Finish(prompt == Prompt::kLogin || prompt == Prompt::kPassword ? State::kRefused
                                                                   : State::kLoggedIn);
    return {};
  }
  if (user_given_ && echo_pending_) {
    // Until the name's echo has come, nothing is the login's but the echo on its way.
    if (MayBecomeEcho()) return {};
    Finish(prompt == Prompt::kLogin || prompt == Prompt::kPassword ? State::kLeft
                                                                   : State::kNoPassword);
    return {};
  }
  if (prompt == Prompt::kPassword) {
    if (echoes) {
      Finish(State::kWouldShow);
      return {};
    }
    std::string answer = password_ + "\r";
    WipeText(password_);
    state_ = State::kTyped;
    line_.clear();
    return answer;
  }
  if (user_given_) {
    // A second login prompt is not ours to answer; any other prompt is the session's.
    Finish(prompt == Prompt::kLogin ? State::kLeft : State::kNoPassword);
    return {};
  }
  if (prompt == Prompt::kLogin) {
    login_prompt_ = line_;
    if (user_.empty()) {
      at_login_prompt_ = true;
      return {};
    }
    UserGiven(user_, true);
    return user_ + "\r";
  }
  // A shell's prompt before any login: the server let the session start without one.
  // (Not while the person types the user name, which may end in such a character.)
  if (prompt == Prompt::kShell && !at_login_prompt_) Finish(State::kNoPassword);
  return {};
}

}  // namespace launchscript
