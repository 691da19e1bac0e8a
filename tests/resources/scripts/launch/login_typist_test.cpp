// What is typed for a telnet login, step by step as the server's words come in.
#include "resources/scripts/launch/login_typist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launchscript {
namespace {

using State = LoginTypist::State;

// One step: the client shows text, the person types, the client stays quiet (Settle),
// after which `typed` is what goes to the client, or the client shows nothing for long
// after the user name (PasswordPromptOverdue).
struct Step {
  // Play maps each kind to one LoginTypist call: kShown to Shown, kTyped to Typed, kQuiet to
  // Settle (whose result is checked against typed) and kLongQuiet to PasswordPromptOverdue.
  enum Kind { kShown, kTyped, kQuiet, kLongQuiet } kind;
  std::string text;     // shown or typed
  std::string typed;    // for kQuiet: what the typist answers
  // Handed to Settle; when true, a password prompt gets nothing typed, as the kWouldShow case
  // expects.
  bool echoes = false;  // for kQuiet: the client's terminal shows what is typed
};

// The helpers fill Step in the order kind, text, typed, echoes. Shown and Typed leave typed empty;
// Quiet and QuietEchoing leave text empty and differ only in echoes.
Step Shown(std::string text) { return {Step::kShown, std::move(text), {}}; }
Step Typed(std::string text) { return {Step::kTyped, std::move(text), {}}; }
// The default empty answer makes the step expect that the typist sends nothing at that pause.
Step Quiet(std::string answer = "") { return {Step::kQuiet, {}, std::move(answer)}; }
Step QuietEchoing(std::string answer = "") { return {Step::kQuiet, {}, std::move(answer), true}; }
Step LongQuiet() { return {Step::kLongQuiet, {}, {}}; }

// what names the case in failure traces; an empty user means the person types the name; steps are
// replayed in order; end is the state expected after the last step.
struct Case {
  const char* what;
  std::string user;
  std::vector<Step> steps;
  State end;
};

// Each case gets a fresh typist, so no state carries over from one case to the next.
void Play(const Case& c) {
  SCOPED_TRACE(c.what);
  // The blank and the double quote in the password show it is typed byte for byte; every expected
  // answer is these bytes followed by a CR.
  std::string password = "s3 cr\"et";
  LoginTypist typist(c.user, &password);
  // Constructing the typist must leave the caller's string empty, so the password remains only
  // inside the typist.
  EXPECT_TRUE(password.empty());
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    // The step index in the trace names the step that failed, since one case holds many steps with
    // the same kind.
    SCOPED_TRACE("step " + std::to_string(i));
    if (step.kind == Step::kShown) {
      typist.Shown(step.text);
    } else if (step.kind == Step::kTyped) {
      typist.Typed(step.text);
    } else if (step.kind == Step::kQuiet) {
      // Settle is the only call that returns bytes to type; Shown and Typed only feed the typist.
      // So every expectation about what is typed sits on a quiet step.
      EXPECT_EQ(typist.Settle(step.echoes), step.typed);
    } else {
      typist.PasswordPromptOverdue();
    }
  }
  // Comparing the states as ints makes a mismatch print as readable numbers.
  EXPECT_EQ(static_cast<int>(typist.state()), static_cast<int>(c.end));
}

// Telnet's own connection lines, put before prompts so the typist must pass over text that is no
// prompt.
const std::string kBanner =
    "Trying 127.0.0.1...\r\nConnected to h.\r\nEscape character is '^]'.\r\n";

TEST(LoginTypist, TypesTheLoginAtTheServersPromptsOnceAndReadsItsAnswer) {
  const std::string& banner = kBanner;
  // These cases show a prompt is answered only at a quiet step whose shown text ends with it.
  // "log" followed by "in: " gets nothing until the whole prompt has come, and a prompt followed
  // by more on its line is none. "Login incorrect", or a second password prompt, gives kRefused.
  // Without a stored user the password is still typed after the person types the name, while a
  // second line typed by the person leaves everything to them (kLeft).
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
  for (const auto& c : cases) Play(c);
}

// The password belongs to the login, which asks for it right after the user name. A
// login that asks none lets the session start, and whatever asks for a password later
// (a program, su, ssh to another host) is not the login: it gets nothing.
TEST(LoginTypist, TypesThePasswordOnlyAtThePromptRightAfterTheUserName) {
  // A banner, a system line and a blank line come before the prompt, so the login prompt arrives
  // after lines of its own.
  const std::string login = kBanner + "\r\nDebian GNU/Linux 12\r\n\r\nvm login: ";
  // Lines like these between the name and a later prompt mark a session that has started; any
  // password prompt after them ends in kNoPassword.
  const std::string motd =
      "Linux vm 6.1.0-18-amd64 x86_64\r\n\r\nLast login: Mon Jan  8 on pts/1\r\n";
  // After the name, a long quiet or session lines make a later prompt the session's own. A key the
  // person types, or su typed before the shell's prompt settled, gives kLeft instead. The name's
  // echo still counts when it comes in pieces or with padding NULs after it. A name typed by the
  // person and ending in "$" is not taken for a shell's prompt. A long quiet after the password
  // has gone leaves kLoggedIn unchanged.
  const Case cases[] = {
      {"a program asks later, after the session's first lines",
       "me",
       {Shown(login), Quiet("me\r"), Shown("me\r\n"), Shown(motd), Shown("Enter password: "),
        Quiet()},
       State::kNoPassword},
      {"a program asks later, the session having shown nothing",
       "me",
       {Shown(login), Quiet("me\r"), Shown("me\r\n"), LongQuiet(), Shown("Enter password: "),
        Quiet()},
       State::kNoPassword},
      {"su asks after the person typed su - at the shell's prompt",
       "me",
       {Shown(login), Quiet("me\r"), Shown("me\r\n" + motd + "$ "), Quiet(), Typed("su -\r"),
        Shown("su -\r\nPassword: "), Quiet()},
       State::kNoPassword},
      {"ssh asks for another host's password after the person typed ssh",
       "me",
       {Shown(login), Quiet("me\r"), Shown("me\r\nme@vm:~$ "), Quiet(),
        Typed("ssh other.example\r"), Shown("ssh other.example\r\n"),
        Shown("bob@other.example's password: "), Quiet()},
       State::kNoPassword},
      {"the person typed su - before the shell's prompt settled",
       "me",
       {Shown(login), Quiet("me\r"), Shown("me\r\n$ "), Typed("su -\r"),
        Shown("su -\r\nPassword: "), Quiet()},
       State::kLeft},
      {"a key typed after the user name is the person's",
       "me",
       {Shown(login), Quiet("me\r"), Typed("x"), Shown("me\r\nPassword: "), Quiet()},
       State::kLeft},
      {"the person typed the user, the login asked no password, then su asks",
       "",
       {Shown(login), Quiet(), Typed("me\r"), Shown("me\r\n$ "), Quiet(), Typed("su -\r"),
        Shown("su -\r\nPassword: "), Quiet()},
       State::kNoPassword},
      {"a server that takes the user from telnet starts the session without asking",
       "me",
       {Shown(kBanner + motd + "$ "), Quiet(), Typed("su -\r"), Shown("su -\r\nPassword: "),
        Quiet()},
       State::kNoPassword},
      {"the name's echo arriving in pieces is still the login",
       "me",
       {Shown(login), Quiet("me\r"), Shown("m"), Quiet(), Shown("e\r\n"), Shown("Password: "),
        Quiet("s3 cr\"et\r")},
       State::kTyped},
      {"padding NULs are no line of the session",
       "me",
       {Shown(login), Quiet("me\r"), Shown(std::string("me\r\n") + '\0' + '\0' + "\r\nPassword: "),
        Quiet("s3 cr\"et\r")},
       State::kTyped},
      {"a user name that ends like a shell's prompt, typed by the person",
       "",
       {Shown(login), Quiet(), Typed("ops"), Shown("ops"), Typed("$"), Shown("$"), Quiet(),
        Typed("\r"), Shown("\r\nPassword: "), Quiet("s3 cr\"et\r")},
       State::kTyped},
      {"once the password went, the time after the user name no longer counts",
       "me",
       {Shown(login), Quiet("me\r"), Shown("me\r\nPassword: "), Quiet("s3 cr\"et\r"), LongQuiet(),
        Shown("\r\n" + motd + "$ "), Quiet()},
       State::kLoggedIn},
  };
  for (const auto& c : cases) Play(c);
}

// Only the user name's echo tells that the login goes on: the login prompt's line ended
// by the name and nothing else. A server that echoes nothing and shows anything else has
// started the session, or asks what is not the login's.
TEST(LoginTypist, TypesThePasswordOnlyAfterTheNamesOwnEcho) {
  // Shorter than the other test's login, so the text right after the name is easy to follow.
  const std::string login = kBanner + "\r\nvm login: ";
  // What the typist answers when it recognises the echo: the password followed by CR.
  const std::string password = "s3 cr\"et\r";
  // Without an echo, a prompt with nothing before it gives kLeft, yet a bare line end before it
  // gives kNoPassword: even an empty line counts as something other than the echo. In the erase
  // case the typed keys are al, ^U, box, DEL and b, which leave bob; the echo erases with
  // backspace-blank-backspace, and the result matches the name. A cursor key echoed as ^[[D cannot
  // be matched, so it gives kNoPassword.
  const Case cases[] = {
      // Not echoed.
      {"a line, then a password prompt",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("Welcome\r\n"), Shown("Password: "), Quiet()},
       State::kNoPassword},
      {"the last login, then su's prompt",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("Last login: Mon\r\n"), Quiet(),
        Shown("su: Password: "), Quiet()},
       State::kNoPassword},
      {"a line, then ssh asks for another host's password",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("Welcome\r\nbob@other's password: "), Quiet()},
       State::kNoPassword},
      {"a shell's prompt, then a password prompt on its line",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("bob@vm:~$ "), Quiet(), Shown("Password: "), Quiet()},
       State::kNoPassword},
      {"a shell's prompt line, then a password prompt",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("bob@vm:~$ \r\n"), Shown("Password: "), Quiet()},
       State::kNoPassword},
      {"a line, then a password prompt a second later",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("Welcome"), Quiet(), Shown("\r\n"), Quiet(),
        Shown("Password: "), Quiet()},
       State::kNoPassword},
      {"a password prompt and nothing before it",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("Password: "), Quiet()},
       State::kLeft},
      {"a password prompt on a line of its own and nothing before it",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("\r\nPassword: "), Quiet()},
       State::kNoPassword},
      // Something else where the echo would be.
      {"a line that holds the name among other words",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("Welcome bob\r\nPassword: "), Quiet()},
       State::kNoPassword},
      {"the name with more after it",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("bob2\r\nPassword: "), Quiet()},
       State::kNoPassword},
      {"the login prompt's line ended without the name, the name on the next",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("\r\nbob\r\nPassword: "), Quiet()},
       State::kNoPassword},
      {"the name typed by the person, another name echoed",
       "",
       {Shown(login), Quiet(), Typed("bob\r"), Shown("alice\r\nPassword: "), Quiet()},
       State::kNoPassword},
      {"the name typed with a key whose echo cannot be told",
       "",
       {Shown(login), Quiet(), Typed("bx\x1b[D"), Shown("bx^[[D"), Typed("o\r"),
        Shown("o\r\nPassword: "), Quiet()},
       State::kNoPassword},
      {"the echo, then nothing for long, then a password prompt",
       "bob",
       {Shown(login), Quiet("bob\r"), Shown("bob\r\n"), LongQuiet(), Shown("Password: "), Quiet()},
       State::kNoPassword},
      // The echo.
      {"the name after the login prompt, line ends of either order, blank lines after",
       "bob",
       {Shown(login), Quiet("bob\r"),
        Shown("bob\n\r\r\n\r" + std::string(1, '\0') + "\nPassword: "), Quiet(password)},
       State::kTyped},
      {"the name typed by the person with keys that erase",
       "",
       {Shown(login), Quiet(), Typed("al"), Shown("al"), Typed("\x15"), Shown("\b \b\b \b"),
        Typed("box"), Shown("box"), Typed("\x7f"), Shown("\b \b"), Typed("b\r"),
        Shown("b\r\nPassword: "), Quiet(password)},
       State::kTyped},
  };
  for (const auto& c : cases) Play(c);
}

}  // namespace
}  // namespace launchscript
