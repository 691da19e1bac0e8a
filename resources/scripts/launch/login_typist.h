// Types a stored login for a client whose server asks on the terminal (telnet): the user
// at the server's login prompt and the password at its password prompt, once each, and
// tells whether the server then took the password. It only decides; the caller moves
// the bytes between the terminal and the client and keeps the time.
//
// The password goes only to the login: a login echoes the user name and asks for the
// password as the next thing, at once. The echo ends the login prompt's line with the
// name and nothing else. Anything else after the user name (any other line, a prompt
// before the echo or of another kind, a while without a password prompt, a key the
// person types) means that the session has started or the person is logging in: from
// then on nothing is typed, so a later "Password:" of su, ssh or any program gets
// nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace launchscript {

class LoginTypist {
 public:
  enum class State {
    kWaiting,     // for the server's prompts
    kTyped,       // the password went; the server's answer is awaited
    kLoggedIn,    // the server went on after the password
    kRefused,     // the server asked again or said the login was wrong
    kLeft,        // the person took over, or the server asked what is not ours to answer
    kWouldShow,   // the password prompt shows what is typed: the person types it
    kNoPassword,  // the session started without a password prompt of the login
  };

  // `user` may be empty: the person types it at the login prompt. *password is wiped
  // once copied; the copy once it is typed or no longer needed.
  LoginTypist(std::string user, std::string* password);
  ~LoginTypist();
  LoginTypist(const LoginTypist&) = delete;
  LoginTypist& operator=(const LoginTypist&) = delete;

  // What the client showed.
  void Shown(std::string_view bytes);
  // What the person typed: a second line typed before the user name went, or anything
  // typed after it, means that the person logs in by hand.
  void Typed(std::string_view bytes);
  // The client showed nothing more for a while, so the line it ends with is a prompt
  // if it reads as one. `echoes`: the client's terminal now shows what is typed (a
  // server that leaves the echo to telnet's line mode), so a password typed would be on
  // the screen. Returns what to type to the client now (empty: nothing).
  std::string Settle(bool echoes = false);
  // True once the user name went, until the password prompt comes or the login is over:
  // the caller then calls PasswordPromptOverdue() when nothing has come for a while.
  bool AwaitingPasswordPrompt() const;
  // Nothing came for a while after the user name: the login asks no password.
  void PasswordPromptOverdue();

  State state() const { return state_; }
  // True while the line shown last could still turn out to be a prompt.
  bool Settling() const;

 private:
  enum class Prompt { kNone, kLogin, kPassword, kShell };
  Prompt PromptShown() const;
  void UserGiven(std::string_view name, bool known);
  bool IsEcho(std::string_view line) const;
  bool MayBecomeEcho() const;
  void Finish(State state);

  std::string user_, password_;
  std::string line_;  // the line shown last, without its line end
  int lines_typed_ = 0;
  std::string typed_line_;        // what the person typed since their last line end
  bool typed_line_known_ = true;  // ... without keys whose echo cannot be told
  std::string login_prompt_;      // the login prompt's line, when it came
  bool at_login_prompt_ = false;  // a login prompt waits for the person to type the user
  bool user_given_ = false;       // the user name went: only the password prompt may come
  std::string name_line_;         // the login prompt's line as the name's echo ends it
  bool name_known_ = false;       // the person's keys are known to make the name
  bool echo_pending_ = false;     // the user name's echo has not been shown yet
  bool unsettled_ = false;
  State state_ = State::kWaiting;
};

}  // namespace launchscript
