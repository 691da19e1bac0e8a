// Stampwell's inner workings, kept apart from the plug-in interface so that tests can
// drive them with fixtures. Nothing here is exported from the library.
#pragma once

#include <uuid/uuid.h>

#include <cstddef>

struct ifaddrs;

// One hardware (Ethernet) address.
struct uuid_address_t {
  unsigned char eaddr[6];
};

namespace stampwell {

// "02 FC 00 00 00 01": six pairs of upper-case digits, one blank between pairs.
inline constexpr std::size_t kHardwareAddressTextLength = 17;
inline constexpr std::size_t kGUIDTextLength = 36;
inline constexpr std::size_t kGUIDDigitsLength = 32;

// Writes the text of a six-byte hardware address and a closing NUL into `out`
// (at least kHardwareAddressTextLength + 1 bytes). Any other length gives false
// and leaves `out` alone: such an address is not an Ethernet address.
bool FormatHardwareAddress(const unsigned char* bytes, std::size_t length, char* out) noexcept;

// Finds the interface of the first usable IPv4 default route in the text of
// /proc/net/route. Writes its name and a closing NUL into `name` (`capacity` bytes);
// false when there is none or the name does not fit. Malformed lines are skipped.
bool DefaultRouteInterface(const char* text, std::size_t length, char* name,
                           std::size_t capacity) noexcept;

// Copies the packet-family hardware address of interface `name` from an interface
// list as getifaddrs() gives it. Only a six-byte address counts.
bool HardwareAddressOf(const ifaddrs* list, const char* name, uuid_address_t* out) noexcept;

// The hardware address of the interface that carries the IPv4 default route, asked
// of the running system.
bool DefaultHardwareAddress(uuid_address_t* out) noexcept;

// Writes the canonical upper-case text of `uu` (36 characters with hyphens, or the 32
// digits alone) and a closing NUL into `out` (at least kGUIDTextLength + 1 bytes).
// Returns the number of characters written.
std::size_t FormatGUID(const uuid_t uu, bool formatted, char* out) noexcept;

}  // namespace stampwell
