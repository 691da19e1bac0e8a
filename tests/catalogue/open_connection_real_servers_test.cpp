// Opening connections of the catalogue for real: an OpenSSH server and vsftpd on free
// localhost ports, each with its own configuration and host key in a scratch folder, a
// throw-away account with a password, that password stored in the test keyring, and
// the real script 168, sshpass, ssh, sftp and lftp. Only the terminal is a stand-in: it
// types a few lines into the session and keeps what the session showed. The sessions
// leave markers on the server side.
//
// A password login needs a real account, so the test runs only as root (as CI does),
// creates the account with a random name and removes it again; elsewhere it skips.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/KeychainStore.h"
#include "catalogue_fixture.h"
#include "launch/BaseApp.h"
#include "launch/UniversalScript.h"
#include "platform/framework/core/child_process.h"
#include "platform/framework/core/script_runner.h"
#include "tests/support/test_support.h"

namespace catalogue_test {
namespace {

using Args = std::vector<std::string>;
using testsupport::ReadFile;
using testsupport::WaitFor;
using testsupport::WriteFile;

// Runs argv (argv[0] absolute) with `input` on standard input and its output dropped;
// the exit status, or -1.
int RunCommand(const Args& argv, const std::string& input = "") {
  fw::detail::ChildOptions options;
  options.input = input;
  options.capture_stdout = options.capture_stderr = true;
  options.keep_part = fw::detail::KeepPart::kTail;  // nothing kept
  options.timeout = std::chrono::seconds(60);
  return fw::detail::RunChild(argv[0], argv, options).exit_status.value_or(-1);
}

// A localhost port that nothing listens on just now.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(s);
  return port;
}

bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A server in the foreground, its output in `log`; ended with the object.
class Server {
 public:
  Server(const Args& argv, const fs::path& log) {
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      std::vector<char*> cargv;
      for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
  }
  ~Server() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Waits until the server takes connections on `port`; false when it ended instead.
  bool WaitUntilListening(int port) const {
    for (int i = 0; i < 3000; ++i) {
      if (Accepts(port)) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      usleep(10000);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

std::string LowerHex(int digits) {
  std::string hex = testsupport::RandomHex(digits);
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return hex;
}

class RealServers : public RealScriptTest {
 protected:
  void SetUp() override {
    RealScriptTest::SetUp();
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root: a password login needs a throw-away account of its own";
    }
    for (const char* program :
         {"/usr/sbin/sshd", "/usr/sbin/vsftpd", "/usr/bin/sshpass", "/usr/bin/lftp", "/usr/bin/ssh",
          "/usr/bin/sftp", "/usr/bin/ssh-keygen", "/usr/sbin/inetutils-inetd", "/usr/sbin/telnetd",
          "/usr/bin/telnet", "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/chpasswd"}) {
      if (access(program, X_OK) != 0) {
        GTEST_SKIP() << program << " is missing; scripts/deps.sh installs it";
      }
    }
    // The stored password comes from the test session's own keyring.
    desktop::SetKeyringBackendForTesting(nullptr);

    root_ = scratch_.path();
    // The account has to reach its folders below this one.
    chmod(root_.c_str(), 0711);
    bin_ = root_ / "bin";
    rec_ = root_ / "rec";
    run_ = root_ / "run";
    for (const auto& dir : {bin_, rec_, run_, root_ / "empty"}) fs::create_directories(dir);
    chmod(run_.c_str(), 0700);

    user_ = "ptl" + LowerHex(10);
    password_ = "pw \"" + testsupport::RandomHex(12) + "' $x\\";
    ASSERT_EQ(RunCommand({"/usr/sbin/useradd", "-m", "-s", "/bin/sh", user_}), 0);
    account_made_ = true;
    ASSERT_EQ(RunCommand({"/usr/sbin/chpasswd"}, user_ + ":" + password_ + "\n"), 0);
    home_ = "/home/" + user_;
    for (const char* dir : {"sftp-dir", "ftp-dir"}) {
      fs::create_directory(root_ / dir);
      ASSERT_EQ(RunCommand({"/usr/bin/chown", user_, (root_ / dir).string()}), 0);
    }

    // The login shell says when it is ready, so that the terminal types only then.
    WriteFile(home_ / ".profile", "echo session-ready\n");
    StartSshd();
    StartVsftpd("vsftpd", &ftp_port_, &vsftpd_);
    StartTelnetd();
    AddPrograms();

    UseRealScript(bin_, run_);
    Open();
  }

  void TearDown() override {
    if (conn_) Controller::DeletePasswordFromKeychain(conn_);
    other_vsftpd_.reset();
    if (!fs::exists(rec_ / "terminal.status")) EndTerminal();
    sshd_.reset();
    vsftpd_.reset();
    inetd_.reset();
    if (account_made_) {
      // Sessions that are still ending keep the account busy for a moment.
      for (int i = 0; i < 100 && RunCommand({"/usr/sbin/userdel", "-r", user_}) != 0; ++i) {
        usleep(50000);
      }
    }
    RealScriptTest::TearDown();
  }

  void StartSshd() {
    const fs::path key = root_ / "ssh_host_ed25519_key";
    ASSERT_EQ(RunCommand({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key}), 0);
    // sshd needs its privilege separation folder; it stays, as it would on a server.
    fs::create_directories("/run/sshd");
    for (int attempt = 0; attempt < 5 && !sshd_; ++attempt) {
      ssh_port_ = FreePort();
      WriteFile(root_ / "sshd_config",
                "ListenAddress 127.0.0.1:" + std::to_string(ssh_port_) + "\nHostKey " +
                    key.string() +
                    "\nPidFile none\nUsePAM no\nPasswordAuthentication yes\n"
                    "KbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                    "AuthorizedKeysFile none\nPermitRootLogin no\nAllowUsers " +
                    user_ + "\nSubsystem sftp internal-sftp\n");
      auto server = std::make_unique<Server>(
          Args{"/usr/sbin/sshd", "-D", "-e", "-f", (root_ / "sshd_config").string()},
          root_ / "sshd.log");
      if (server->WaitUntilListening(ssh_port_)) sshd_ = std::move(server);
    }
    ASSERT_TRUE(sshd_) << ReadFile(root_ / "sshd.log");
    // Only this server's key is known, in a file of the test's own.
    std::string pub = ReadFile(key.string() + ".pub");
    WriteFile(root_ / "known_hosts", "[127.0.0.1]:" + std::to_string(ssh_port_) + " " + pub);
  }

  // A vsftpd on a free port; `name` names its configuration and logs. Its log records
  // every connection it takes.
  void StartVsftpd(const std::string& name, int* port, std::unique_ptr<Server>* server) {
    const fs::path conf = root_ / (name + ".conf");
    for (int attempt = 0; attempt < 5 && !*server; ++attempt) {
      *port = FreePort();
      WriteFile(conf, "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                          std::to_string(*port) +
                          "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\n"
                          "write_enable=YES\npam_service_name=vsftpd\nsecure_chroot_dir=" +
                          (root_ / "empty").string() +
                          "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                          "userlist_enable=NO\nxferlog_enable=YES\nxferlog_std_format=NO\n"
                          "log_ftp_protocol=YES\nsyslog_enable=NO\nvsftpd_log_file=" +
                          (root_ / (name + ".log")).string() +
                          "\npasv_enable=YES\npasv_address=127.0.0.1\n");
      auto started = std::make_unique<Server>(Args{"/usr/sbin/vsftpd", conf.string()},
                                              root_ / (name + ".out"));
      if (started->WaitUntilListening(*port)) *server = std::move(started);
    }
    ASSERT_TRUE(*server) << ReadFile(root_ / (name + ".out"));
  }

  // Debian's telnetd, started for each connection by an inetd of the test's own; on a
  // second port with a login that logs in on the user name alone, asking no password.
  // The file login-mode makes that login read the name without echoing it ("quiet"), or
  // hand it three seconds later to the real login, which asks the password and gives up
  // three seconds after that ("slow").
  void StartTelnetd() {
    const fs::path login = root_ / "login-on-name";
    const char* const body =
        "printf 'vm login: '\n"
        "case $m in quiet) stty -echo;; esac\n"
        "read -r u\n"
        "case $m in\n"
        "  quiet) stty echo;;\n"
        "  slow) sleep 3; exec timeout --foreground 3 /bin/login \"$u\";;\n"
        "esac\n"
        "exec /bin/login -p -f \"$u\"\n";
    WriteFile(login,
              "#!/bin/sh\nm=$(cat '" + (root_ / "login-mode").string() + "' 2>/dev/null)\n" + body);
    chmod(login.c_str(), 0700);
    for (int attempt = 0; attempt < 5 && !inetd_; ++attempt) {
      telnet_port_ = FreePort();
      no_password_port_ = FreePort();
      WriteFile(root_ / "inetd.conf",
                "127.0.0.1:" + std::to_string(telnet_port_) +
                    " stream tcp nowait root /usr/sbin/telnetd telnetd\n127.0.0.1:" +
                    std::to_string(no_password_port_) +
                    " stream tcp nowait root /usr/sbin/telnetd telnetd -E " + login.string() +
                    "\n");
      auto server = std::make_unique<Server>(
          Args{"/usr/sbin/inetutils-inetd", "-d", "--pidfile=" + (root_ / "inetd.pid").string(),
               (root_ / "inetd.conf").string()},
          root_ / "inetd.log");
      if (server->WaitUntilListening(telnet_port_) &&
          server->WaitUntilListening(no_password_port_)) {
        inetd_ = std::move(server);
      }
    }
    ASSERT_TRUE(inetd_) << ReadFile(root_ / "inetd.log");
  }

  // The real clients, told to use the test's known hosts and no configuration of root's
  // own; a terminal that types terminal.in and keeps what the session showed.
  void AddPrograms() {
    const std::string known = (root_ / "known_hosts").string();
    const std::string options =
        " -F none -o UserKnownHostsFile='" + known + "' -o GlobalKnownHostsFile=/dev/null";
    auto script = [this](const std::string& name, const std::string& body) {
      WriteFile(bin_ / name, "#!/bin/sh\n" + body);
      chmod((bin_ / name).c_str(), 0755);
    };
    script("ssh", "exec /usr/bin/ssh" + options + " \"$@\"\n");
    script("sftp", "exec /usr/bin/sftp" + options + " \"$@\"\n");
    script("ssh-keygen", "exec /usr/bin/ssh-keygen -f '" + known + "' \"$@\"\n");
    fs::create_symlink("/usr/bin/sshpass", bin_ / "sshpass");
    fs::create_symlink("/usr/bin/lftp", bin_ / "lftp");
    fs::create_symlink("/usr/bin/telnet", bin_ / "telnet");
    // It runs in a session of its own; its process group is ended should it hang. Like a
    // person, it types step N (in.N) once the session has shown wait.N, for 30 s at most.
    script("x-terminal-emulator",
           "R='" + rec_.string() +
               "'\n"
               "echo $$ >\"$R/terminal.pid\"\n"
               "while [ $# -gt 0 ]; do a=$1; shift; case $a in -e) break;; esac; done\n"
               "if [ -e \"$R/in.1\" ]; then\n"
               "  i=1\n"
               "  while [ -e \"$R/in.$i\" ]; do\n"
               "    n=0\n"
               "    until /bin/grep -qF -- \"$(/bin/cat \"$R/wait.$i\")\" \"$R/terminal.out\" ||\n"
               "          [ $n -ge 600 ]; do /bin/sleep 0.05; n=$((n+1)); done\n"
               "    /bin/cat \"$R/in.$i\"; i=$((i+1))\n"
               "  done | \"$@\" >\"$R/terminal.out\" 2>&1\n"
               "else\n"
               "  \"$@\" <\"$R/terminal.in\" >\"$R/terminal.out\" 2>&1\n"
               "fi\n"
               "echo $? >\"$R/terminal.part\"\n"
               "/bin/mv \"$R/terminal.part\" \"$R/terminal.status\"\n");
  }

  // Opens a connection to 127.0.0.1 from the tree with its stored password, the
  // terminal typing `typed`, and returns what the terminal showed once the session ended.
  std::string OpenWithStoredPassword(const std::string& type, const std::string& port,
                                     const std::string& dir, const Args& commands,
                                     const std::string& stored, const std::string& typed) {
    return OpenWithStoredPassword(type, port, dir, commands, stored, Steps{{"", typed}});
  }

  // What the person types, each once the session has shown the text before it; one step
  // with no text to wait for is typed ahead, all at once.
  using Steps = std::vector<std::pair<std::string, std::string>>;

  std::string OpenWithStoredPassword(const std::string& type, const std::string& port,
                                     const std::string& dir, const Args& commands,
                                     const std::string& stored, const Steps& steps) {
    for (const auto& entry : fs::directory_iterator(rec_)) fs::remove(entry.path());
    if (steps.size() == 1 && steps[0].first.empty()) {
      WriteFile(rec_ / "terminal.in", steps[0].second);
    } else {
      for (std::size_t i = 0; i < steps.size(); ++i) {
        WriteFile(rec_ / ("wait." + std::to_string(i + 1)), steps[i].first);
        WriteFile(rec_ / ("in." + std::to_string(i + 1)), steps[i].second);
      }
    }
    if (conn_) Controller::DeletePasswordFromKeychain(conn_);
    auto node = Conn("server");
    conn_ = Record(node);
    conn_->UID = testsupport::RandomHex(32);
    conn_->Address = "127.0.0.1";
    conn_->User = user_;
    conn_->Type = type;
    conn_->Port = port;
    conn_->Directory = dir;
    conn_->Commands = commands;
    Controller::SavePasswordToKeychain(conn_, stored);
    Prefs::prefsPlist->root->SetInteger("AppPopupMenu", 0);
    Controller::OnNodeDoubleClick(node);
    EXPECT_EQ(failures_, std::vector<std::string>{});
    if (!WaitFor(rec_ / "terminal.status")) {
      EndTerminal();
      return "<the session never ended>";
    }
    const std::string out = ReadFile(rec_ / "terminal.out");
    EXPECT_EQ(out.find(stored), std::string::npos) << "the password was shown";
    EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
    return out;
  }

  // Ends a terminal that hangs, with its whole process group (the one the launch's
  // detached start made), so that the next session starts alone.
  void EndTerminal() {
    if (!fs::exists(rec_ / "terminal.pid")) return;
    const pid_t group = getpgid(std::stoi(ReadFile(rec_ / "terminal.pid")));
    if (group > 1 && group != getpgrp()) kill(-group, SIGKILL);
  }

  std::string ServerFile(const fs::path& path) {
    WaitFor(path);
    return ReadFile(path);
  }

  fs::path root_, bin_, rec_, run_, home_;
  std::string user_, password_;
  int ssh_port_ = -1, ftp_port_ = -1, telnet_port_ = -1, no_password_port_ = -1;
  std::shared_ptr<Connection> conn_;

 private:
  testsupport::TempDir scratch_{"real-servers", "/tmp"};
  bool account_made_ = false;
  std::unique_ptr<Server> sshd_, vsftpd_, inetd_;

 protected:
  std::unique_ptr<Server> other_vsftpd_;
};

TEST_F(RealServers, SshLogsInWithTheStoredPasswordRunsTheCommandsThenTheLoginShell) {
  const std::string out =
      OpenWithStoredPassword("SSH", std::to_string(ssh_port_), "~",
                             {"echo ssh-ok > ~/ssh-marker", "", "cd /tmp # then the login shell"},
                             password_, "pwd > ~/login-marker\n");
  EXPECT_EQ(ServerFile(home_ / "ssh-marker"), "ssh-ok\n") << out;
  EXPECT_EQ(ServerFile(home_ / "login-marker"), "/tmp\n") << out;
  EXPECT_EQ(ReadFile(rec_ / "terminal.status"), "0\n") << out;
}

TEST_F(RealServers, SshWithAnOutdatedStoredPasswordSaysSoAndAsks) {
  const std::string out =
      OpenWithStoredPassword("SSH", std::to_string(ssh_port_), "", {}, "outdated " + password_, "");
  EXPECT_NE(out.find("the server refused the stored password; ssh asks for it now"),
            std::string::npos)
      << out;
  // With no keyboard here, ssh's own question fails, and the terminal names it.
  EXPECT_NE(out.find("ssh ended with status 255"), std::string::npos) << out;
}

TEST_F(RealServers, SftpStartsInTheDirectoryWithTheStoredPassword) {
  const std::string out =
      OpenWithStoredPassword("SFTP", std::to_string(ssh_port_), (root_ / "sftp-dir").string(), {},
                             password_, "mkdir sftp-marker\n");
  EXPECT_TRUE(fs::is_directory(root_ / "sftp-dir" / "sftp-marker")) << out;
  EXPECT_EQ(ReadFile(rec_ / "terminal.status"), "0\n") << out;
}

TEST_F(RealServers, FtpLogsInWithTheStoredPasswordAndReachesAnAbsoluteDirectory) {
  const std::string out =
      OpenWithStoredPassword("FTP", std::to_string(ftp_port_), (root_ / "ftp-dir").string(), {},
                             password_, "mkdir ftp-marker\n");
  EXPECT_TRUE(fs::is_directory(root_ / "ftp-dir" / "ftp-marker")) << out;
  EXPECT_EQ(ReadFile(rec_ / "terminal.status"), "0\n") << out;
}

TEST_F(RealServers, FtpDirectoryThatCannotBeEnteredLeavesAUsableSession) {
  const std::string out =
      OpenWithStoredPassword("FTP", std::to_string(ftp_port_), "/no-such-folder-" + user_, {},
                             password_, "mkdir still-here\n");
  EXPECT_NE(out.find("550"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(home_ / "still-here")) << out;
}

// lftp's cd goes to another site when it is given an address: the start directory is
// always a folder of the connection's own server, which a second server on this machine
// shows by seeing nothing. The session stays in the login folder, still usable.
TEST_F(RealServers, FtpStartDirectoryNeverTakesTheLoginToAnotherServer) {
  int other_port = -1;
  StartVsftpd("other-vsftpd", &other_port, &other_vsftpd_);
  const std::string other = "127.0.0.1:" + std::to_string(other_port);
  const fs::path other_log = root_ / "other-vsftpd.log";
  const std::string marker = "marker-" + user_;
  const std::vector<std::string> dirs = {
      "ftp://" + other + "/pub",
      "sftp://" + other + "/home",
      "file:///",
      "ftp://" + user_ + "@" + other + "/",
  };
  // Only the check that it listens has reached it so far.
  ASSERT_TRUE(testsupport::WaitForText(other_log, "220 ")) << ReadFile(other_log);
  for (const auto& dir : dirs) {
    SCOPED_TRACE(dir);
    WriteFile(other_log, "");
    const std::string out = OpenWithStoredPassword("FTP", std::to_string(ftp_port_), dir, {},
                                                   password_, "mkdir " + marker + "\n");
    EXPECT_TRUE(fs::is_directory(home_ / marker)) << out;
    const std::string seen = ReadFile(other_log);
    EXPECT_EQ(seen, "") << "the other server was reached:\n"
                        << seen.substr(0, seen.find('\n', 400)) << "\n"
                        << out;
    // file:/// would have made the folder on this machine's disk.
    EXPECT_FALSE(fs::exists("/" + marker)) << out;
    fs::remove("/" + marker);
    fs::remove(home_ / marker);
  }
}

// telnet's server asks for the login on the terminal, where the stored user and password
// are typed at its prompts; the person types only once the session is there.
TEST_F(RealServers, TelnetLogsInWithTheStoredPassword) {
  const std::string out =
      OpenWithStoredPassword("Telnet", std::to_string(telnet_port_), "", {}, password_,
                             {{"session-ready", "echo telnet-ok > ~/telnet-marker; exit\r"}});
  EXPECT_EQ(ServerFile(home_ / "telnet-marker"), "telnet-ok\n") << out;
  EXPECT_EQ(ReadFile(rec_ / "terminal.status"), "0\n") << out;
}

// As with SSH: the terminal says that the server refused the stored password, and the
// server's prompt is the person's; here the person leaves through telnet's own prompt.
TEST_F(RealServers, TelnetWithAnOutdatedStoredPasswordSaysSoAndAsks) {
  const std::string out = OpenWithStoredPassword(
      "Telnet", std::to_string(telnet_port_), "", {}, "outdated " + password_,
      {{"the server refused the stored password; telnet asks for it now", "\x1d"},
       {"telnet> ", "quit\r"}});
  EXPECT_NE(out.find("Login incorrect"), std::string::npos) << out;
  EXPECT_EQ(out.find("session-ready"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(rec_ / "terminal.status"), "0\n") << out;
}

// A telnet server whose login takes the user name and asks no password: the session
// starts, and a password prompt later in it is not the login's. su and ssh, which the
// person runs, each ask for the account's password, the stored one here; it is typed at
// neither, so neither gets in, and the session goes on.
TEST_F(RealServers, TelnetLoginWithoutAPasswordTypesItAtNoLaterPrompt) {
  const std::string ssh =
      "ssh -F none -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -p " +
      std::to_string(ssh_port_) + " " + user_ + "@127.0.0.1";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"su - " + user_ + " -c 'echo su-ok > ~/later-marker'", "Password: "},
      {ssh + " 'echo ssh-ok > ~/later-marker'", user_ + "@127.0.0.1's password: "},
  };
  for (const auto& [command, prompt] : cases) {
    SCOPED_TRACE(command);
    fs::remove(home_ / "later-marker");
    // The person leaves the prompt unanswered; it gives up after three seconds.
    const std::string out = OpenWithStoredPassword(
        "Telnet", std::to_string(no_password_port_), "", {}, password_,
        {{"session-ready", "timeout --foreground 3 " + command + "; echo later-\"\"done\r"},
         {"later-done", "exit\r"}});
    EXPECT_NE(out.find(prompt), std::string::npos) << out;
    EXPECT_NE(out.find("later-done"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(home_ / "later-marker")) << out;
    EXPECT_EQ(ReadFile(rec_ / "terminal.status"), "0\n") << out;
  }
}

// Only the login's own password prompt, right after the user name's echo, gets the
// password. A login that asks none and does not echo the name starts the session, whose
// profile runs su at once, after a line or before anything: su asks for the account's
// password, the stored one here, and gets nothing, so it does not get in. A real login
// whose password prompt comes three seconds after the echoed name gets nothing either,
// and gives up; had it got the password, the session would have started.
TEST_F(RealServers, TelnetTypesThePasswordOnlyRightAfterTheNamesEcho) {
  WriteFile(home_ / ".hushlogin", "");
  // su - runs the profile too: there it goes straight on to the marker.
  const std::string su =
      "if [ ! -e ~/su-tried ]; then\n  touch ~/su-tried\n  timeout --foreground 3 su - " + user_ +
      " -c 'echo su-ok > ~/later-marker'\nfi\necho session-ready\n";
  struct Case {
    const char* what;
    std::string mode, profile;
    bool session;  // the session starts: the person leaves it once it is ready
  };
  const Case cases[] = {
      {"no echo, a line, then su", "quiet", "echo Welcome\n" + su, true},
      {"no echo, then su at once", "quiet", su, true},
      {"the echo, three quiet seconds, then the login's password prompt", "slow",
       "echo session-ready\nexit\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(root_ / "login-mode", c.mode);
    WriteFile(home_ / ".profile", c.profile);
    fs::remove(home_ / "later-marker");
    fs::remove(home_ / "su-tried");
    const std::string out =
        OpenWithStoredPassword("Telnet", std::to_string(no_password_port_), "", {}, password_,
                               c.session ? Steps{{"session-ready", "exit\r"}} : Steps{{"", ""}});
    EXPECT_NE(out.find("Password: "), std::string::npos) << out;
    EXPECT_EQ(out.find("session-ready") != std::string::npos, c.session) << out;
    EXPECT_FALSE(fs::exists(home_ / "later-marker")) << out;
    EXPECT_EQ(ReadFile(rec_ / "terminal.status"), "0\n") << out;
  }
}

}  // namespace
}  // namespace catalogue_test
