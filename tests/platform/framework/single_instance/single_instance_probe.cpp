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
// byte closes that loop.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/framework/application.h"
#include "platform/framework/single_instance.h"

namespace {

int RunAsTheProgram(int argc, char** argv) {
  QApplication app(argc, argv);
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
    // Goes with the toolkit.
    auto* input =
        new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(input, &QSocketNotifier::activated, [&, input] {
      char byte;
      const bool got = ::read(STDIN_FILENO, &byte, 1) == 1;
      if (!got) input->setEnabled(false);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[3], "run") == 0) return RunAsTheProgram(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: single_instance_probe KEY BESIDE [run]\n";
    return 2;
  }
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  int activations = 0;
  std::string holder;
  const fw::InstanceClaim claim = fw::ClaimSingleInstance(
      argv[1], argv[2], [&] { std::cout << "activated " << ++activations << std::endl; }, &holder);
  switch (claim) {
    case fw::InstanceClaim::kFirst:
      std::cout << "first" << std::endl;
      break;
    case fw::InstanceClaim::kForwarded:
      std::cout << "forwarded" << std::endl;
      return 0;
    case fw::InstanceClaim::kUnreachable:
      std::cout << "unreachable" << std::endl;
      return 0;
    case fw::InstanceClaim::kNoLock:
      std::cout << "nolock" << std::endl;
      return 0;
    case fw::InstanceClaim::kElsewhere:
      std::cout << "elsewhere " << holder << std::endl;
      return 0;
  }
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
