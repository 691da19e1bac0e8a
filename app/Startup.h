// The program's start-up routine, run once inside the framework's initialisation, and
// the release of what it set up when the program ends.
#pragma once

#include <string>

#include "platform/framework/core/plugin_binder.h"

namespace Startup {

// Binds the plug-in methods the program calls from a loaded plug-in: GenerateGUID by
// its declaration text becomes the GUID maker of new connections, and the library
// stays loaded until Finalize. Returns the empty text on success, else the reason for
// the user (then nothing is bound).
std::string BindPluginMethods(fw::PluginLoad load);

// What a running copy holds so that no second one writes its catalogue: the resolved
// path of the preferences file.
std::string InstanceKey();

// The start-up routine: a later start on a catalogue that a running copy of the same
// user holds brings that copy forward, says so on standard error and ends (status 0);
// one that finds the copy quitting waits for its end and runs. One that finds another
// user's copy holding the shared catalogue, or can neither reach the running copy nor
// take the catalogue's lock, says why and ends (status 1). Otherwise it binds the
// plug-in methods, creates the application object with its menu bar and menu handlers,
// and opens the main window. When the identifier plug-in cannot be bound it shows why
// and throws, so the program ends without ever making connections that have no
// identity; Failed() then tells.
void StartupRoutine();
// The same with the plug-in already loaded (or the reason it could not be).
void StartWith(fw::PluginLoad stampwell);
bool Failed();

// Releases the application object, the menu bar and the plug-in (module finalisation),
// then the catalogue's lock (when the end of the event loop has not), and waits until
// the passwords of deleted entries are gone.
void Finalize();

}  // namespace Startup
