// Portulan: the program entry. The framework runs the start-up routine, then its event
// loop until the application quits.
#include "app/Startup.h"
#include "platform/framework/application.h"

int main(int argc, char** argv) {
  const int status = fw::Run(argc, argv, Startup::StartupRoutine);
  const bool failed = Startup::Failed();
  Startup::Finalize();
  return failed ? 1 : status;
}
