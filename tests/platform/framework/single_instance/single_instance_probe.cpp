// Claims the key given as the program does, beside the file given, and says on its
// standard output what came of it: "first", "forwarded", "unreachable", "nolock" or
// "elsewhere <user>" (the holder's user, when known). The holder then keeps running,
// saying "activated <count>" at each request, until a byte comes on its standard input
// or it closes; then, as the program at its end, it lets go of the key without ending,
// says "released", and ends when its standard input closes.
//
// With a third argument "run", it runs as the program does, in the framework's Run,
// which quits on a termination signal and lets go of the key once its loop has ended.
// A byte on its standard input opens a loop of its own, as a dialog does ("waiting"), in
// which a quit has to wait; it says "quitting" once a quit is under way, and the next
// byte closes that loop. With "box" instead, it is also an application whose quit shows
// a message box ("asking"), which the next byte answers; it says "running" once a
// termination signal quits it.
//
// With "tell", it is a later start as the program's: it claims the key in the start-up
// of Run, says why it waits ("waits: ending", "waits: asking") and what came of it,
// and ends.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/framework/application.h"
#include "platform/framework/services.h"
#include "platform/framework/single_instance.h"

namespace {

std::string Said(fw::InstanceClaim claim, const std::string& holder) {
  switch (claim) {
    case fw::InstanceClaim::kFirst:
      return "first";
    case fw::InstanceClaim::kForwarded:
      return "forwarded";
    case fw::InstanceClaim::kUnreachable:
      return "unreachable";
    case fw::InstanceClaim::kNoLock:
      return "nolock";
    case fw::InstanceClaim::kElsewhere:
      return "elsewhere " + holder;
  }
  return "";
}

// Its quit waits for an answer in a message box, as the program's last save that fails.
class AskingApplication : public fw::Application {
 protected:
  void Event_Close() override {
    std::cout << "asking" << std::endl;
    fw::MsgBox("Saved nothing.");
  }
};

int RunAsTheProgram(int argc, char** argv, bool asking) {
  QApplication app(argc, argv);
  std::optional<AskingApplication> application;
  if (asking) application.emplace();
  int activations = 0;
  const fw::InstanceClaim claim = fw::ClaimSingleInstance(
      argv[1], argv[2], [&] { std::cout << "activated " << ++activations << std::endl; });
  if (claim != fw::InstanceClaim::kFirst) {
    std::cout << "not first" << std::endl;
    return 0;
  }
  std::cout << "first" << std::endl;
  QEventLoop* dialog = nullptr;
  fw::Run(argc, argv, [&] {
    // From here on a termination signal quits it.
    if (asking) std::cout << "running" << std::endl;
    // Goes with the toolkit.
    auto* input =
        new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(input, &QSocketNotifier::activated, [&, input] {
      char byte;
      const bool got = ::read(STDIN_FILENO, &byte, 1) == 1;
      if (!got) input->setEnabled(false);
      if (QWidget* box = QApplication::activeModalWidget()) {
        box->close();
        return;
      }
      if (dialog != nullptr) {
        dialog->quit();
        return;
      }
      // Its input closed: it ends as the holder does.
      if (!got) {
        QCoreApplication::exit(0);
        return;
      }
      QEventLoop loop;
      dialog = &loop;
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!fw::QuitUnderWay()) return;
        std::cout << "quitting" << std::endl;
        watch.stop();
      });
      watch.start(10);
      std::cout << "waiting" << std::endl;
      loop.exec();
      dialog = nullptr;
    });
  });
  std::cout << "released" << std::endl;
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

int StartLater(int argc, char** argv) {
  return fw::Run(argc, argv, [&] {
    const fw::InstanceClaim claim = fw::ClaimSingleInstance(
        argv[1], argv[2], [] {}, nullptr,
        [](fw::InstanceWait why) {
          std::cout << (why == fw::InstanceWait::kAsking ? "waits: asking" : "waits: ending")
                    << std::endl;
        });
    std::cout << Said(claim, "") << std::endl;
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[3], "run") == 0) return RunAsTheProgram(argc, argv, false);
  if (argc == 4 && std::strcmp(argv[3], "box") == 0) return RunAsTheProgram(argc, argv, true);
  if (argc == 4 && std::strcmp(argv[3], "tell") == 0) return StartLater(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: single_instance_probe KEY BESIDE [run|box|tell]\n";
    return 2;
  }
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  int activations = 0;
  std::string holder;
  const fw::InstanceClaim claim = fw::ClaimSingleInstance(
      argv[1], argv[2], [&] { std::cout << "activated " << ++activations << std::endl; }, &holder);
  std::cout << Said(claim, holder) << std::endl;
  if (claim != fw::InstanceClaim::kFirst) return 0;
  {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char byte;
      (void)!::read(STDIN_FILENO, &byte, 1);
      QCoreApplication::quit();
    });
    QCoreApplication::exec();
  }
  app.reset();
  fw::ReleaseSingleInstance();
  std::cout << "released" << std::endl;
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
