/*
 * Runs real shell scripts through RunScript and ScriptCall. They check that the runner starts a
 * numbered script from Resources/Scripts under the configured resources folder and hands it the
 * encoded parameters on standard input only. Each way a run can fail must become a ScriptException
 * with a Reason, a message and a detail taken from the script's last line on standard error. The
 * fixture builds a scratch Resources tree and an out folder; each script it writes first sets OUT
 * to that folder, so a script records what it saw into files the test reads back. LastErrorLine,
 * which cleans and cuts that detail, and the hook that replaces the process are tested on their
 * own.
 */
#include "platform/framework/core/script_runner.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/framework/core/exceptions.h"
#include "tests/support/test_support.h"

namespace fw {
namespace {

namespace fs = std::filesystem;
using Reason = ScriptException::Reason;
using ::testing::HasSubstr;
using ::testing::Not;

using testsupport::ReadFile;

// A scratch Resources folder with Scripts/ and an output folder the fixture scripts
// record into.
class ScriptRunnerTest : public ::testing::Test {
 protected:
  // The 30-second limit applies to every test; tests that need a shorter one overwrite
  // options_.timeout.
  void SetUp() override {
    fs::create_directories(root_ / "Resources" / "Scripts");
    fs::create_directories(root_ / "out");
    options_.resources_folder = (root_ / "Resources").string();
    options_.timeout = std::chrono::seconds(30);
  }

  fs::path ScriptPath(int number) const {
    return root_ / "Resources" / "Scripts" / std::to_string(number);
  }
  fs::path Out(const char* name) const { return root_ / "out" / name; }

  // The shebang and the OUT line come before the body, and OUT is single-quoted, so the scratch
  // path must not contain a single quote; the default owner_all makes the script runnable.
  void WriteScript(int number, const std::string& body, fs::perms perms = fs::perms::owner_all) {
    std::ofstream(ScriptPath(number)) << "#!/bin/sh\nOUT='" << (root_ / "out").string() << "'\n"
                                      << body;
    fs::permissions(ScriptPath(number), perms);
  }

  // Records its standard input, its arguments and its environment.
  void WriteRecorder(int number) {
    // cat reads standard input to its end, so the whole parameter frame is stored; $# and $0 show
    // the command line, and env shows the environment.
    WriteScript(number,
                "cat > \"$OUT/stdin\"\n"
                "printf '%s' \"$#\" > \"$OUT/argc\"\n"
                "printf '%s' \"$0\" > \"$OUT/arg0\"\n"
                "env > \"$OUT/env\"\n");
  }

  // Only ScriptException is caught, so any other exception escapes and fails the test; message and
  // detail are kept for the checks after the call.
  Reason RunExpectingFailure(int number, const std::vector<ScriptParam>& params = {}) {
    try {
      RunScript(number, params, options_);
    } catch (const ScriptException& e) {
      last_message_ = e.what();
      last_detail_ = e.detail();
      return e.reason();
    }
    ADD_FAILURE() << "script " << number << " raised nothing";
    return Reason::StartFailed;
  }

  testsupport::TempDir scratch_{"script-runner"};
  fs::path root_ = scratch_.path();
  ScriptOptions options_;
  std::string last_message_;
  std::string last_detail_;
};

struct ParamCase {
  const char* name;
  std::vector<ScriptParam> params;
};

// gtest finds this PrintTo by argument-dependent lookup and prints a case by its name in failure
// output.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class ScriptParamsReachScript : public ScriptRunnerTest,
                                public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ScriptParamsReachScript, ByteIdenticalAndInOrder) {
  WriteRecorder(168);
  // The bytes the script read must be exactly the encoder's frame for the same list, and must
  // decode back to that list.
  RunScript(168, GetParam().params, options_);

  const std::string input = ReadFile(Out("stdin"));
  EXPECT_EQ(input, EncodeScriptParams(GetParam().params));
  auto decoded = DecodeScriptParams(input);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, GetParam().params);
}

// The cases are named by their name field; LargerThanAPipe sends a megabyte, more than a pipe
// holds, so the runner must keep writing while the script reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptParamsReachScript,
    ::testing::Values(
        ParamCase{"None", {}},
        ParamCase{
            "LaunchRecord",
            {ScriptParam::Str("{address:\"host\", password:\"p\\\"w'd\\\\\", name:\"Terminal\"}")}},
        ParamCase{"LineBreaksAndBlanks", {ScriptParam::Str("line1\nline2\r\n\n  \t end\n")}},
        ParamCase{"NonAscii",
                  {ScriptParam::Str("Gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x82\xAC \xF0\x9F\x94\x91")}},
        ParamCase{"ShellMetacharacters", {ScriptParam::Str("$(touch x); `id` | & ; * ? ~ $HOME")}},
        ParamCase{"Empty", {ScriptParam::Str("")}},
        ParamCase{"EmbeddedNul", {ScriptParam::Str(std::string("a\0b", 3))}},
        ParamCase{"Integers",
                  {ScriptParam::Int(0), ScriptParam::Int(-1), ScriptParam::Int(INT32_MIN),
                   ScriptParam::Int(INT32_MAX)}},
        ParamCase{"MixedOrder",
                  {ScriptParam::Str("first"), ScriptParam::Int(2), ScriptParam::Str("3"),
                   ScriptParam::Int(4), ScriptParam::Str("fifth")}},
        ParamCase{"LargerThanAPipe", {ScriptParam::Str(std::string(1 << 20, 'x'))}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRunnerTest, CommandLineIsOnlyTheScriptPath) {
  WriteRecorder(7);
  RunScript(7, {ScriptParam::Str("secret-on-stdin"), ScriptParam::Int(42)}, options_);
  // No arguments, and $0 is the absolute script path: parameters travel only on standard input.
  EXPECT_EQ(ReadFile(Out("argc")), "0");
  EXPECT_EQ(ReadFile(Out("arg0")), ScriptPath(7).string());
  EXPECT_TRUE(fs::path(ReadFile(Out("arg0"))).is_absolute());
}

TEST_F(ScriptRunnerTest, ParametersNeverReachTheEnvironment) {
  WriteRecorder(7);
  RunScript(7, {ScriptParam::Str("s3cr3t-Passw0rd")}, options_);
  const std::string env = ReadFile(Out("env"));
  EXPECT_THAT(env, HasSubstr("PATH="));  // the recorder did run and saw an environment
  EXPECT_THAT(env, Not(HasSubstr("s3cr3t-Passw0rd")));
  EXPECT_THAT(env, Not(HasSubstr("PORTULAN-SCRIPT-PARAMS")));
}

TEST_F(ScriptRunnerTest, ScriptInheritsNoDescriptorButTheStandardOnes) {
  // As if some library had opened a file without close-on-exec.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  WriteScript(8, "ls /proc/self/fd > \"$OUT/fds\"\n");
  RunScript(8, options_);
  ::close(57);
  ::close(leaked);
  std::istringstream fds(ReadFile(Out("fds")));
  std::set<std::string> seen{std::istream_iterator<std::string>(fds), {}};
  // ls opens descriptors of its own, so the test checks only that 0, 1 and 2 are present and 57 is
  // not, rather than an exact set.
  EXPECT_TRUE(seen.count("0") && seen.count("1") && seen.count("2"));
  EXPECT_EQ(seen.count("57"), 0u);
}

TEST_F(ScriptRunnerTest, ScriptCallAddsParametersInOrder) {
  WriteRecorder(168);
  // ScriptCall collects parameters one at a time and runs the script on Complete; the frame must
  // equal the encoding of the same list in the order added.
  ScriptCall call(168, options_);
  call.AddIntegerParameter(-7);
  call.AddStringParameter("text");
  call.AddIntegerParameter(INT32_MAX);
  call.Complete();
  EXPECT_EQ(ReadFile(Out("stdin")),
            EncodeScriptParams(
                {ScriptParam::Int(-7), ScriptParam::Str("text"), ScriptParam::Int(INT32_MAX)}));
}

TEST_F(ScriptRunnerTest, ScriptThatDoesNotReadItsInputStillSucceeds) {
  // It closes its input while a megabyte is still to be written: the runner must
  // survive the broken pipe and report the script's own (successful) exit.
  WriteScript(3, "exec 0<&-\nsleep 0.2\nexit 0\n");
  EXPECT_NO_THROW(RunScript(3, {ScriptParam::Str(std::string(1 << 20, 'y'))}, options_));
  // Script 4 exits at once without reading, so the writes may fail from the very start.
  WriteScript(4, "exit 0\n");
  EXPECT_NO_THROW(RunScript(4, {ScriptParam::Str(std::string(1 << 20, 'z'))}, options_));
}

TEST_F(ScriptRunnerTest, MissingOrUnrunnableScriptsRaise) {
  // Scripts 12 and 13 exist but cannot run, while 168 and -1 have no file at all, which gives
  // NotFound.
  fs::create_directories(ScriptPath(12));  // a folder where the script should be
  WriteScript(13, "exit 0\n", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    int number;
    Reason reason;
  };
  const Case cases[] = {
      {168, Reason::NotFound},
      {-1, Reason::NotFound},
      {12, Reason::NotExecutable},
      {13, Reason::NotExecutable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(RunExpectingFailure(c.number), c.reason);
  }
  // A resources folder that does not exist also gives NotFound.
  options_.resources_folder = (root_ / "no-such-folder").string();
  EXPECT_EQ(RunExpectingFailure(168), Reason::NotFound);
}

TEST_F(ScriptRunnerTest, FailingScriptsRaiseWithoutRevealingParameters) {
  WriteScript(20, "cat >/dev/null\nexit 3\n");
  // $$ is the shell's own process, so script 21 ends by signal 9 instead of exiting.
  WriteScript(21, "kill -9 $$\n");
  // An interpreter that does not exist: the kernel refuses to start it.
  std::ofstream(ScriptPath(22)) << "#!/no/such/interpreter\n";
  fs::permissions(ScriptPath(22), fs::perms::owner_all);
  struct Case {
    int number;
    Reason reason;
    const char* message_part;
  };
  const Case cases[] = {
      {20, Reason::Failed, "exit status 3"},
      {21, Reason::Killed, "signal 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // The message names the exit status or the signal but never the parameter text.
    EXPECT_EQ(RunExpectingFailure(c.number, {ScriptParam::Str("hunter2")}), c.reason);
    EXPECT_THAT(last_message_, HasSubstr(c.message_part));
    EXPECT_THAT(last_message_, Not(HasSubstr("hunter2")));
  }
  // A script whose interpreter cannot be started gives StartFailed.
  EXPECT_EQ(RunExpectingFailure(22), Reason::StartFailed);
  EXPECT_THROW(RunScript(20, options_), RuntimeException);  // callers may catch the base
}

TEST_F(ScriptRunnerTest, FailingScriptStatesItsReasonFromStandardError) {
  // Only the last non-blank line on standard error becomes the detail: the ESC bytes are removed
  // and "[1m" is kept, the tab becomes a blank, the CR and trailing blank lines are dropped, and
  // standard output is ignored.
  WriteScript(40,
              "cat >/dev/null\n"
              "echo 'an earlier line' >&2\n"
              "printf '168: refused: the \\033[1mreal\\033[0m\\treason\\r\\n\\n  \\n' >&2\n"
              "echo 'output is not a reason'\n"
              "exit 2\n");
  WriteScript(41, "echo 'about to go' >&2\nkill -9 $$\n");
  WriteScript(42, "cat >/dev/null\nexit 3\n");
  struct Case {
    int number;
    Reason reason;
    const char* message;
    const char* detail;
  };
  // When standard error is empty, the message has no colon part and the detail is empty.
  const Case cases[] = {
      {40, Reason::Failed,
       "Script 40 failed with exit status 2: 168: refused: the [1mreal[0m reason",
       "168: refused: the [1mreal[0m reason"},
      {41, Reason::Killed, "Script 41 was ended by signal 9: about to go", "about to go"},
      {42, Reason::Failed, "Script 42 failed with exit status 3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(RunExpectingFailure(c.number, {ScriptParam::Str("hunter2")}), c.reason);
    EXPECT_EQ(last_message_, c.message);
    EXPECT_EQ(last_detail_, c.detail);
  }
}

TEST_F(ScriptRunnerTest, ChattyScriptDoesNotBlockAndOnlyItsLastLineIsKept) {
  // A megabyte is far more than a pipe holds: unless the runner reads while it waits,
  // the script blocks and the run ends by the time limit instead.
  WriteScript(43,
              "head -c 1048576 /dev/zero | tr '\\0' 'e' >&2\n"
              "echo >&2\necho 'last words' >&2\nexit 1\n");
  // Script 44 ends with the long line itself, so the detail is that line cut to kScriptDetailMax,
  // with "..." in the last three places, and the message stays short.
  WriteScript(44, "head -c 1048576 /dev/zero | tr '\\0' 'e' >&2\nexit 1\n");
  EXPECT_EQ(RunExpectingFailure(43), Reason::Failed);
  EXPECT_EQ(last_detail_, "last words");
  EXPECT_EQ(RunExpectingFailure(44), Reason::Failed);
  EXPECT_EQ(last_detail_, std::string(kScriptDetailMax - 3, 'e') + "...");
  EXPECT_LT(last_message_.size(), 400u);
}

TEST_F(ScriptRunnerTest, BackgroundChildHoldingStandardErrorIsNotWaitedFor) {
  // The child keeps the error pipe open for a minute. A runner that waited for the
  // pipe to close would hit the time limit and report TimedOut instead.
  options_.timeout = std::chrono::seconds(10);
  // $$ is recorded so end_group can kill the process group with that number, ending the background
  // sleep that outlives the script.
  WriteScript(45, "echo $$ > \"$OUT/group\"\nsleep 60 &\necho 'the reason' >&2\nexit 5\n");
  WriteScript(46, "echo $$ > \"$OUT/group\"\nsleep 60 &\nexit 0\n");
  auto end_group = [&] {
    const pid_t group = static_cast<pid_t>(std::atol(ReadFile(Out("group")).c_str()));
    // An empty or unreadable file would make group 0 or 1, and kill(-0) would signal this test's
    // own group while kill(-1) would signal every process it may; the check stops both.
    ASSERT_GT(group, 1);
    ::kill(-group, SIGKILL);
  };
  EXPECT_EQ(RunExpectingFailure(45), Reason::Failed);
  EXPECT_EQ(last_detail_, "the reason");
  end_group();
  EXPECT_NO_THROW(RunScript(46, options_));
  end_group();
}

struct LineCase {
  const char* name;
  std::string output;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LastErrorLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LastErrorLineTest, PicksAndCleansTheLastLine) {
  // Whatever the input, the cleaned line is never longer than kScriptDetailMax.
  const std::string line = LastErrorLine(GetParam().output);
  EXPECT_EQ(line, GetParam().line);
  EXPECT_LE(line.size(), kScriptDetailMax);
}

// In the escape case the ESC, BEL, DEL and CR bytes are removed and the printable rest is kept; in
// the C1 case the two-byte control is removed whole and the other characters are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastErrorLineTest,
    ::testing::Values(LineCase{"Nothing", "", ""}, LineCase{"OnlyBlankLines", "\n \t\n\r\n", ""},
                      LineCase{"LastOfSeveral", "first\nsecond\n", "second"},
                      LineCase{"NoFinalNewline", "first\nsecond", "second"},
                      LineCase{"TrailingBlankLinesSkipped", "reason\n\n   \n\t\n", "reason"},
                      LineCase{"CarriageReturnAndEscapesRemoved",
                               "\x1b]0;title\x07"
                               "bad\x7f\r\n",
                               "]0;titlebad"},
                      LineCase{"TabsBecomeBlanksAndEdgesTrimmed", "  a\tb  \n", "a b"},
                      LineCase{"C1ControlsRemovedOtherTextKept",
                               "Gr\xC3\xBC\xC3\x9F\xC2\x9B"
                               "e \xE2\x82\xAC\n",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e \xE2\x82\xAC"},
                      LineCase{"LongLineCut", std::string(1000, 'x'),
                               std::string(kScriptDetailMax - 3, 'x') + "..."},
                      // 2-byte characters: a cut at an odd byte count would split one.
                      LineCase{"CutOnACharacterBoundary",
                               [] {
                                 std::string s;
                                 // 400 two-byte characters are 800 bytes; the expected text keeps
                                 // only whole characters in the kScriptDetailMax - 3 bytes of
                                 // room, so for a limit of 200 the 197 bytes hold 98 characters,
                                 // 196 bytes, before the "...".
                                 for (int i = 0; i < 400; ++i) s += "\xC3\xA4";
                                 return s;
                               }(),
                               [] {
                                 std::string s;
                                 for (std::size_t i = 0; i < (kScriptDetailMax - 3) / 2; ++i)
                                   s += "\xC3\xA4";
                                 return s + "...";
                               }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRunnerTest, ScriptPastItsTimeLimitIsStopped) {
  // exec replaces the shell with sleep and a background sleep also holds the pipes, so only the
  // 100 ms limit can end the run, with TimedOut.
  WriteScript(30, "sleep 30 &\nexec sleep 30\n");
  options_.timeout = std::chrono::milliseconds(100);
  EXPECT_EQ(RunExpectingFailure(30), Reason::TimedOut);
}

TEST_F(ScriptRunnerTest, HookReplacesTheProcess) {
  int seen_number = 0;
  std::vector<ScriptParam> seen;
  // While a hook is set, the script is not run; the hook receives the number and the parameters,
  // and Complete succeeds even though no script 168 exists.
  SetScriptHook([&](int number, const std::vector<ScriptParam>& params) {
    seen_number = number;
    seen = params;
  });
  ScriptCall call(168, options_);  // no script exists: only the hook can succeed
  call.AddStringParameter("record");
  EXPECT_NO_THROW(call.Complete());
  SetScriptHook(nullptr);
  EXPECT_EQ(seen_number, 168);
  EXPECT_EQ(seen, std::vector<ScriptParam>{ScriptParam::Str("record")});
  // With the hook cleared, the real runner is used again and finds no script.
  EXPECT_EQ(RunExpectingFailure(168), Reason::NotFound);
}

}  // namespace
}  // namespace fw
