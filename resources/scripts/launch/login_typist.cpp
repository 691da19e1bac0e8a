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

LoginTypist::~LoginTypist() { WipeText(password_); }

LoginTypist::Prompt LoginTypist::PromptShown() const {
  const std::string_view line = TrimmedEnd(line_);
  // "Password:", "password:"; "login:", "Login:", "vm login:".
  if (EndsWith(line, "assword:")) return Prompt::kPassword;
  if (EndsWith(line, "ogin:")) return Prompt::kLogin;
  return Prompt::kNone;
}

void LoginTypist::Finish(State state) {
  state_ = state;
  unsettled_ = false;
  WipeText(password_);
}

void LoginTypist::Shown(std::string_view bytes) {
  if (state_ != State::kWaiting && state_ != State::kTyped) return;
  for (char c : bytes) {
    if (c == '\r') continue;
    if (c != '\n') {
      line_ += c;
      if (line_.size() > kKeptLine) line_.erase(0, line_.size() - kKeptLine);
      continue;
    }
    // A whole line after the password: the server's answer.
    const std::string_view line = TrimmedEnd(line_);
    if (state_ == State::kTyped && !line.empty()) {
      Finish(line.rfind("Login incorrect", 0) == 0 ? State::kRefused : State::kLoggedIn);
      line_.clear();
      return;
    }
    line_.clear();
  }
  unsettled_ = !line_.empty();
}

void LoginTypist::Typed(std::string_view bytes) {
  if (state_ != State::kWaiting) return;
  for (char c : bytes) {
    if ((c == '\r' || c == '\n') && ++lines_typed_ >= 2) {
      Finish(State::kLeft);
      return;
    }
  }
}

bool LoginTypist::Settling() const {
  return unsettled_ && (state_ == State::kWaiting || state_ == State::kTyped);
}

std::string LoginTypist::Settle(bool echoes) {
  if (!Settling()) return {};
  unsettled_ = false;
  const Prompt prompt = PromptShown();
  if (state_ == State::kTyped) {
    // Asked again: the password was refused. Anything else, a shell's prompt say, is
    // the session.
    Finish(prompt == Prompt::kNone ? State::kLoggedIn : State::kRefused);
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
  if (prompt == Prompt::kLogin) {
    // A second login prompt before any password prompt is not ours to answer.
    if (user_.empty() || user_typed_) {
      if (user_typed_) Finish(State::kLeft);
      return {};
    }
    user_typed_ = true;
    line_.clear();
    return user_ + "\r";
  }
  return {};
}

}  // namespace launchscript
