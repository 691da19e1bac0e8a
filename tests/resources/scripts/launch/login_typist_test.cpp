// What is typed for a telnet login, step by step as the server's words come in.
#include "resources/scripts/launch/login_typist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launchscript {
namespace {

using State = LoginTypist::State;

// One step: the client shows text, the person types, or the client stays quiet (Settle),
// after which `typed` is what goes to the client.
struct Step {
  enum Kind { kShown, kTyped, kQuiet } kind;
  std::string text;     // shown or typed
  std::string typed;    // for kQuiet: what the typist answers
  bool echoes = false;  // for kQuiet: the client's terminal shows what is typed
};

Step Shown(std::string text) { return {Step::kShown, std::move(text), {}}; }
Step Typed(std::string text) { return {Step::kTyped, std::move(text), {}}; }
Step Quiet(std::string answer = "") { return {Step::kQuiet, {}, std::move(answer)}; }
Step QuietEchoing(std::string answer = "") { return {Step::kQuiet, {}, std::move(answer), true}; }

struct Case {
  const char* what;
  std::string user;
  std::vector<Step> steps;
  State end;
};

TEST(LoginTypist, TypesTheLoginAtTheServersPromptsOnceAndReadsItsAnswer) {
  const std::string banner =
      "Trying 127.0.0.1...\r\nConnected to h.\r\nEscape character is '^]'.\r\n";
  const Case cases[] = {
      {"user and password at their prompts, then the session",
       "me",
       {Shown(banner + "\r\nvm login: "), Quiet("me\r"), Shown("me\r\nPass"), Shown("word: "),
        Quiet("s3 cr\"et\r"), Shown("\r\n"), Quiet(), Shown("Last login: Mon on pts/1\r\n$ ")},
       State::kLoggedIn},
      {"a server that takes the user from telnet asks only for the password",
       "me",
       {Shown(banner + "Password:"), Quiet("s3 cr\"et\r"), Shown("\r\n$ "), Quiet()},
       State::kLoggedIn},
      {"refused: the server says so",
       "me",
       {Shown("login: "), Quiet("me\r"), Shown("me\r\nPassword: "), Quiet("s3 cr\"et\r"),
        Shown("\r\n"), Quiet(), Shown("\r\nLogin incorrect\r\nvm login: "), Quiet()},
       State::kRefused},
      {"refused: the server asks again",
       "me",
       {Shown("Password: "), Quiet("s3 cr\"et\r"), Shown("\r\nPassword: "), Quiet()},
       State::kRefused},
      {"a prompt still arriving is no prompt yet",
       "me",
       {Shown("Last login:"), Shown(" Mon\r\nlog"), Quiet(), Shown("in: "), Quiet("me\r")},
       State::kWaiting},
      {"without a user the person types it; the password is still typed",
       "",
       {Shown("vm login: "), Quiet(), Typed("me\r"), Shown("me\r\nPassword: "),
        Quiet("s3 cr\"et\r")},
       State::kTyped},
      {"the person logging in by hand is left alone",
       "",
       {Shown("vm login: "), Quiet(), Typed("me\r"), Typed("other\r"), Shown("Password: "),
        Quiet()},
       State::kLeft},
      {"a second login prompt before any password prompt is not answered",
       "me",
       {Shown("login: "), Quiet("me\r"), Shown("me\r\nlogin: "), Quiet(), Shown("Password: "),
        Quiet()},
       State::kLeft},
      {"once logged in, a later password prompt gets nothing",
       "me",
       {Shown("Password: "), Quiet("s3 cr\"et\r"), Shown("\r\nWelcome\r\n$ "), Shown("su\r\n"),
        Shown("Password: "), Quiet()},
       State::kLoggedIn},
      {"text that only looks like a prompt inside a line is none",
       "me",
       {Shown("Enter your password: here\r\n"), Quiet(), Shown("x login: y"), Quiet()},
       State::kWaiting},
      {"a password prompt that would show what is typed gets nothing: the person types it",
       "me",
       {Shown("login: "), QuietEchoing("me\r"), Shown("me\r\nPassword: "), QuietEchoing(),
        Shown("x")},
       State::kWouldShow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string password = "s3 cr\"et";
    LoginTypist typist(c.user, &password);
    EXPECT_TRUE(password.empty());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (step.kind == Step::kShown) {
        typist.Shown(step.text);
      } else if (step.kind == Step::kTyped) {
        typist.Typed(step.text);
      } else {
        EXPECT_EQ(typist.Settle(step.echoes), step.typed);
      }
    }
    EXPECT_EQ(static_cast<int>(typist.state()), static_cast<int>(c.end));
  }
}

}  // namespace
}  // namespace launchscript
