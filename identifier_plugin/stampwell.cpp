// Stampwell: the identifier plug-in. It publishes three global methods through the
// framework's plug-in interface: a GUID maker and two methods about the Ethernet
// address of the default network interface.
//
// Built without exceptions and with no C++ run-time library, so nothing can unwind
// into the host; every service the host hands out is checked before use.
#include <uuid/uuid.h>

#include <cstdint>

#include "identifier_plugin/stampwell_internal.h"
#include "platform/framework/core/plugin_api.h"

namespace {

constexpr std::int32_t kPluginInterfaceVersion = 6;

PortulanResolver gResolver = nullptr;
PortulanBuildStringFunction EBuildString = nullptr;
PortulanUnlockStringFunction EUnlockString = nullptr;
// Resolved on the first registration and kept for the next ones.
PortulanRegisterMethodFunction gRegisterMethod = nullptr;

PortulanFunction Resolve(const char* name) { return gResolver ? gResolver(name) : nullptr; }

PortulanString* BuildString(const char* bytes, std::size_t length) {
  return EBuildString ? EBuildString(bytes, length) : nullptr;
}

PortulanString* GetEthernetAddrfunc(std::int32_t iID);
std::int32_t GetEthernetAddrCountfunc();
PortulanString* GenerateGUIDfunc(bool Formated);

const PortulanMethodDefinition GetEthernetAddrdefn = {
    reinterpret_cast<PortulanFunction>(&GetEthernetAddrfunc), nullptr,
    "GetEthernetAddress(iID as Integer) as String"};
const PortulanMethodDefinition GetEthernetAddrCountdefn = {
    reinterpret_cast<PortulanFunction>(&GetEthernetAddrCountfunc), nullptr,
    "GetEthernetAddressCount() as Integer"};
const PortulanMethodDefinition GenerateGUIDdefn = {
    reinterpret_cast<PortulanFunction>(&GenerateGUIDfunc), nullptr,
    "GenerateGUID(Formated as Boolean) as String"};

void RegisterMethod(const PortulanMethodDefinition* definition) {
  if (gRegisterMethod == nullptr) {
    gRegisterMethod =
        reinterpret_cast<PortulanRegisterMethodFunction>(Resolve(PORTULAN_NAME_REGISTER_METHOD));
  }
  if (gRegisterMethod != nullptr) gRegisterMethod(definition);
}

void PluginEntry() {
  EBuildString = reinterpret_cast<PortulanBuildStringFunction>(Resolve(PORTULAN_NAME_BUILD_STRING));
  EUnlockString =
      reinterpret_cast<PortulanUnlockStringFunction>(Resolve(PORTULAN_NAME_UNLOCK_STRING));
  RegisterMethod(&GetEthernetAddrdefn);
  RegisterMethod(&GetEthernetAddrCountdefn);
  RegisterMethod(&GenerateGUIDdefn);
}

// Random UUIDs only: a time-based one would carry this machine's Ethernet address
// into every connection's identity.
PortulanString* GenerateGUIDfunc(bool Formated) {
  uuid_t uu;
  uuid_generate_random(uu);
  char text[stampwell::kGUIDTextLength + 1];
  std::size_t length = stampwell::FormatGUID(uu, Formated, text);
  return BuildString(text, length);
}

// Only the address numbered 0 exists; 0 and any negative number ask for it.
PortulanString* GetEthernetAddrfunc(std::int32_t iID) {
  if (iID > 0) return nullptr;
  uuid_address_t address;
  if (!stampwell::DefaultHardwareAddress(&address)) return nullptr;
  char text[stampwell::kHardwareAddressTextLength + 1];
  if (!stampwell::FormatHardwareAddress(address.eaddr, sizeof(address.eaddr), text)) {
    return nullptr;
  }
  return BuildString(text, stampwell::kHardwareAddressTextLength);
}

// Counts the address itself rather than the text made of it, so that the count is
// right even when the host gave no string functions.
std::int32_t GetEthernetAddrCountfunc() {
  uuid_address_t address;
  return stampwell::DefaultHardwareAddress(&address) ? 1 : 0;
}

}  // namespace

// 0 when the record was filled, -1 when the default interface has no hardware address.
// Not published as a method.
std::int32_t GetEthernetAddr(uuid_address_t* address) {
  if (address == nullptr) return -1;
  return stampwell::DefaultHardwareAddress(address) ? 0 : -1;
}

extern "C" __attribute__((visibility("default"))) void PortulanPluginMain(
    PortulanResolver resolver) {
  // A new resolver means a new host: nothing resolved through an earlier one is kept.
  gResolver = resolver;
  gRegisterMethod = nullptr;
  auto registerVersion =
      reinterpret_cast<PortulanRegisterVersionFunction>(Resolve(PORTULAN_NAME_REGISTER_VERSION));
  if (registerVersion != nullptr) registerVersion(kPluginInterfaceVersion);
  PluginEntry();
}
