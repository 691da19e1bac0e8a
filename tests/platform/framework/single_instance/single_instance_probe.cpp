// Claims the key given as the program does, beside the file given, and says on its
// standard output what came of it: "first", "forwarded", "unreachable", "nolock" or
// "elsewhere <user>" (the holder's user, when known). The holder then keeps running,
// saying "activated <count>" at each request, until a byte comes on its standard input
// or it closes; then, as the program at its end, it lets go of the key without ending,
// says "released", and ends when its standard input closes.
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <iostream>
#include <memory>

#include "platform/framework/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: single_instance_probe KEY BESIDE\n";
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
