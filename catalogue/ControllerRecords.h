// The creators that give every new catalogue record its defaults.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "records/Connection.h"
#include "records/ConnectionFolder.h"

namespace Controller {

// The GUID maker: given whether to format, returns a new GUID (false: 32 hexadecimal
// digits without hyphens). Start-up binds the identifier plug-in's method here;
// nullptr unbinds.
using GuidMaker = std::function<std::string(bool formatted)>;
void SetGuidMaker(GuidMaker maker);

// A new connection labelled "Untitled Connection", type "SSH", version and encryption
// "Auto", with a fresh UID. Throws fw::RuntimeException when no GUID maker is bound
// or it gives an empty text: a connection without identity would share the keyring
// account "" with every other such connection.
std::shared_ptr<Connection> GetNewConnection();

// A new folder labelled "Untitled Folder".
std::shared_ptr<ConnectionFolder> GetNewConnectionFolder();

}  // namespace Controller
