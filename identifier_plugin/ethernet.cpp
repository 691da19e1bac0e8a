/*
 * Finds the Ethernet address of the interface that carries the IPv4 default route.
 * DefaultHardwareAddress reads /proc/net/route one line at a time; DefaultRouteInterface and
 * RouteLineInterface pick the first line whose destination and mask are zero and whose route is up
 * and not a reject route. HardwareAddressOf then finds that interface's packet-family address in
 * the getifaddrs list. FormatHardwareAddress turns the six bytes into text.
 */
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "identifier_plugin/stampwell_internal.h"

namespace stampwell {
namespace {

constexpr std::uint32_t kRouteUp = 0x0001;      // RTF_UP
constexpr std::uint32_t kRouteReject = 0x0200;  // RTF_REJECT: an "unreachable" default
// Iface, Destination, Gateway, Flags, RefCnt, Use, Metric, Mask, ...
constexpr int kIfaceField = 0;
constexpr int kDestinationField = 1;
constexpr int kFlagsField = 3;
constexpr int kMaskField = 7;
// The mask is field index 7, so eight fields are needed; later fields are never read.
constexpr int kFieldsNeeded = 8;

// A slice of the line without a closing NUL: it is read only through begin and length.
struct Field {
  const char* begin = nullptr;
  std::size_t length = 0;
};

// A '\r' counts as blank, so a CR before the line end is not taken into the last field.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Parses up to eight hexadecimal digits, nothing else.
bool ParseHex(Field f, std::uint32_t* value) {
  // More than eight digits would not fit 32 bits; an empty field is no number.
  if (f.length == 0 || f.length > 8) return false;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < f.length; ++i) {
    char c = f.begin[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    // For example, "0003" gives 0, 0, 0, then 3, and flags 3 include kRouteUp.
    v = (v << 4) | digit;
  }
  *value = v;
  return true;
}

// One line of the route table, without its newline.
bool RouteLineInterface(const char* line, std::size_t length, char* name, std::size_t capacity) {
  Field fields[kFieldsNeeded];
  int count = 0;
  std::size_t i = 0;
  // Collects at most eight blank-separated fields; a shorter line stops at its end.
  while (count < kFieldsNeeded) {
    while (i < length && IsBlank(line[i])) ++i;
    if (i == length) break;
    std::size_t start = i;
    while (i < length && !IsBlank(line[i])) ++i;
    fields[count++] = {line + start, i - start};
  }
  if (count < kFieldsNeeded) return false;

  // The table's header line is rejected just below: its "Destination" field has eleven characters,
  // not eight.
  std::uint32_t destination, flags, mask;
  // The destination and mask are always eight digits; a shorter field is not a route.
  if (fields[kDestinationField].length != 8 || fields[kMaskField].length != 8) return false;
  if (!ParseHex(fields[kDestinationField], &destination) ||
      !ParseHex(fields[kFlagsField], &flags) || !ParseHex(fields[kMaskField], &mask)) {
    return false;
  }
  // Only destination 0 with mask 0 is a default route; any other pair is a narrower route.
  if (destination != 0 || mask != 0) return false;
  // A route that is down, or a reject route, is not a usable default.
  if ((flags & kRouteUp) == 0 || (flags & kRouteReject) != 0) return false;

  const Field& iface = fields[kIfaceField];
  // The name and its NUL must fit both IFNAMSIZ and the caller's buffer; with capacity 16, at most
  // 15 characters.
  if (iface.length >= IFNAMSIZ || iface.length >= capacity) return false;
  std::memcpy(name, iface.begin, iface.length);
  name[iface.length] = '\0';
  return true;
}

}  // namespace

// For example, bytes 02 FC 00 00 00 01 give "02 FC 00 00 00 01": the high nibble, then the low
// nibble of each byte, with blanks between, making 6*2+5 = 17 characters and the NUL.
bool FormatHardwareAddress(const unsigned char* bytes, std::size_t length, char* out) noexcept {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (bytes == nullptr || out == nullptr || length != sizeof(uuid_address_t::eaddr)) return false;
  char* p = out;
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) *p++ = ' ';
    *p++ = kDigits[bytes[i] >> 4];
    *p++ = kDigits[bytes[i] & 0x0F];
  }
  *p = '\0';
  return true;
}

bool DefaultRouteInterface(const char* text, std::size_t length, char* name,
                           std::size_t capacity) noexcept {
  // A capacity of 0 leaves no room even for the NUL.
  if (text == nullptr || name == nullptr || capacity == 0) return false;
  std::size_t start = 0;
  while (start < length) {
    const void* nl = std::memchr(text + start, '\n', length - start);
    // A last line without a newline runs to the end of the text; a line never includes its '\n'.
    std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) : length;
    if (RouteLineInterface(text + start, end - start, name, capacity)) return true;
    // Steps past the newline; when end equals length, the loop ends.
    start = end + 1;
  }
  return false;
}

// Stops at the first packet-family entry of that name: an address of any other length gives false,
// and later entries are not looked at.
bool HardwareAddressOf(const ifaddrs* list, const char* name, uuid_address_t* out) noexcept {
  if (name == nullptr || out == nullptr) return false;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // Entries without a name or an address are skipped.
    if (a->ifa_name == nullptr || a->ifa_addr == nullptr) continue;
    if (a->ifa_addr->sa_family != AF_PACKET || std::strcmp(a->ifa_name, name) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (link->sll_halen != sizeof(out->eaddr)) return false;
    std::memcpy(out->eaddr, link->sll_addr, sizeof(out->eaddr));
    return true;
  }
  return false;
}

bool DefaultHardwareAddress(uuid_address_t* out) noexcept {
  if (out == nullptr) return false;
  char name[IFNAMSIZ];
  bool found = false;
  // Read line by line: a router's table can be long, and the default is usually early.
  if (std::FILE* routes = std::fopen("/proc/net/route", "re")) {
    char* line = nullptr;
    std::size_t size = 0;
    ssize_t n;
    // Each getline call gives one line with its newline; the loop stops at the first default
    // route, at end of file or on a read error.
    while (!found && (n = getline(&line, &size, routes)) > 0) {
      found = DefaultRouteInterface(line, static_cast<std::size_t>(n), name, sizeof(name));
    }
    // getline allocates and grows the buffer; it is freed once, after the loop.
    std::free(line);
    std::fclose(routes);
  }
  if (!found) return false;

  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  // Filled into a local copy, so *out changes only on success.
  uuid_address_t address;
  bool ok = HardwareAddressOf(list, name, &address);
  freeifaddrs(list);
  if (ok) *out = address;
  return ok;
}

}  // namespace stampwell
