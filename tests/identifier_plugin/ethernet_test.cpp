/*
 * Tests the plain helpers behind the identifier plugin: six-byte hardware address text, the
 * default IPv4 route's interface in text laid out like the kernel's route table, an interface's
 * packet address in an ifaddrs chain, and UUID text. Each helper writes into a buffer filled
 * beforehand with a marker byte, so the tests can check that nothing is written on refusal and
 * nothing past the given limit. InterfaceList builds an ifaddrs chain on the heap, so the lookup
 * runs without real network interfaces.
 */
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "identifier_plugin/stampwell_internal.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string Format(const Bytes& bytes) {
  char out[32];
  std::memset(out, 'x', sizeof(out));
  if (!stampwell::FormatHardwareAddress(bytes.data(), bytes.size(), out)) {
    // Nothing may be written for an address that is not six bytes long.
    EXPECT_EQ(out[0], 'x');
    return "<none>";
  }
  return out;
}

// Each byte becomes two upper-case hex digits with one blank between pairs, so lower-case input
// such as 0x1a still gives "1A".
TEST(HardwareAddressText, SixBytesAsUpperCasePairs) {
  struct Case {
    Bytes bytes;
    const char* text;
  } cases[] = {
      {{0x02, 0xFC, 0x00, 0x00, 0x00, 0x01}, "02 FC 00 00 00 01"},
      {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "00 1A 2B 3C 4D 5E"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FF FF FF FF FF FF"},
      {{0x0F, 0xF0, 0x09, 0x90, 0xA0, 0x0A}, "0F F0 09 90 A0 0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.bytes), c.text);
}

TEST(HardwareAddressText, OtherLengthsGiveNoText) {
  // Every length other than six is refused, zero included.
  for (std::size_t length : {0u, 1u, 5u, 7u, 8u, 20u}) {
    EXPECT_EQ(Format(Bytes(length, 0xAB)), "<none>") << length;
  }
}

// Lines as the kernel writes them: tab-separated, padded with blanks.
constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT   \n";

// Builds one route line with the gateway, RefCnt, Use and Metric fields fixed, and the trailing
// blanks the kernel pads with; only interface, destination, flags and mask vary.
std::string Route(const char* iface, const char* destination, const char* flags, const char* mask) {
  return std::string(iface) + "\t" + destination + "\t0100A8C0\t" + flags + "\t0\t0\t100\t" + mask +
         "\t0\t0\t0                \n";
}

// capacity is passed as the size of the name buffer. The marker check at index capacity, held to
// the buffer's last byte, fails if the helper wrote beyond that limit; the default IFNAMSIZ leaves
// eight spare bytes to check.
std::string DefaultInterface(const std::string& table, std::size_t capacity = IFNAMSIZ) {
  char name[IFNAMSIZ + 8];
  std::memset(name, 'x', sizeof(name));
  if (!stampwell::DefaultRouteInterface(table.data(), table.size(), name, capacity)) {
    return "<none>";
  }
  EXPECT_EQ(name[capacity < sizeof(name) ? capacity : sizeof(name) - 1], 'x') << "wrote past";
  return name;
}

// A default route needs a zero destination and a zero mask, and flags with RTF_UP set and
// RTF_REJECT (0x200) clear, so 0002 and 0201 are skipped. The first match wins, lower-case hex is
// accepted and a last line without a newline still counts.
TEST(DefaultRoute, PicksTheFirstUsableIPv4DefaultRoute) {
  struct Case {
    const char* what;
    std::string table;
    const char* iface;
  } cases[] = {
      {"default after a subnet route",
       std::string(kHeader) + Route("eth1", "0000A8C0", "0001", "00FFFFFF") +
           Route("eth0", "00000000", "0003", "00000000"),
       "eth0"},
      {"first of two defaults",
       std::string(kHeader) + Route("wlan0", "00000000", "0003", "00000000") +
           Route("eth0", "00000000", "0003", "00000000"),
       "wlan0"},
      {"route that is not up is skipped",
       std::string(kHeader) + Route("eth1", "00000000", "0002", "00000000") +
           Route("eth0", "00000000", "0003", "00000000"),
       "eth0"},
      {"unreachable default is skipped",
       std::string(kHeader) + Route("*", "00000000", "0201", "00000000") +
           Route("ens3", "00000000", "0003", "00000000"),
       "ens3"},
      {"zero destination with a mask is not a default",
       std::string(kHeader) + Route("tun0", "00000000", "0001", "000000FF") +
           Route("eth0", "00000000", "0003", "00000000"),
       "eth0"},
      {"last line without newline, lower-case digits",
       std::string(kHeader) + "enp0s3\t00000000\t0202a8c0\t0003\t0\t0\t0\t00000000\t0\t0\t0",
       "enp0s3"},
      {"no default route", std::string(kHeader) + Route("eth0", "0000A8C0", "0001", "00FFFFFF"),
       "<none>"},
      {"header only", kHeader, "<none>"},
      {"empty", "", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultInterface(c.table), c.iface) << c.what;
}

// Short lines, non-hex or wrongly sized fields, a name too long for IFNAMSIZ, binary junk and
// blank lines are each passed over without ending the scan, so the valid default at the end is
// still found.
TEST(DefaultRoute, MalformedLinesAreSkipped) {
  std::string table = std::string(kHeader) + "eth9\t00000000\t00000000\t0003\n" +  // too few fields
                      Route("bad0", "zzzzzzzz", "0003", "00000000") +              // not hex
                      Route("bad1", "0000000", "0003", "00000000") +               // seven digits
                      Route("bad2", "00000000", "00x3", "00000000") +              // flags not hex
                      Route("bad3", "00000000", "0003", "0000000000") +            // mask too long
                      Route("averyveryverylongname", "00000000", "0003", "00000000") +
                      "\x01\xff\t\t\n\n   \n" + Route("good0", "00000000", "0003", "00000000");
  EXPECT_EQ(DefaultInterface(table), "good0");
}

// The table has no header line and is still read. "eth0" needs five bytes with its terminator, so
// a capacity of 4 is refused and 5 fits.
TEST(DefaultRoute, NameThatDoesNotFitIsRefused) {
  std::string table = Route("eth0", "00000000", "0003", "00000000");
  EXPECT_EQ(DefaultInterface(table, 4), "<none>");
  EXPECT_EQ(DefaultInterface(table, 5), "eth0");
}

// A hand-made interface list, as getifaddrs() would give it.
class InterfaceList {
 public:
  // halen sets the reported length, while the whole sll_addr array is filled, so a length above
  // six still has bytes behind it.
  void AddPacket(const char* name, unsigned char halen, unsigned char fill) {
    auto* link = new sockaddr_ll{};
    link->sll_family = AF_PACKET;
    link->sll_halen = halen;
    std::memset(link->sll_addr, fill, sizeof(link->sll_addr));
    Add(name, reinterpret_cast<sockaddr*>(link));
  }
  void AddInet(const char* name) {
    auto* in = new sockaddr_in{};
    in->sin_family = AF_INET;
    Add(name, reinterpret_cast<sockaddr*>(in));
  }
  void AddWithoutAddress(const char* name) { Add(name, nullptr); }
  const ifaddrs* Head() const { return nodes_.empty() ? nullptr : nodes_.front(); }

  // Each address is freed as the type it was allocated as, then the node itself. Names are not
  // freed: they point at the caller's strings.
  ~InterfaceList() {
    for (ifaddrs* n : nodes_) {
      if (n->ifa_addr && n->ifa_addr->sa_family == AF_PACKET) {
        delete reinterpret_cast<sockaddr_ll*>(n->ifa_addr);
      } else if (n->ifa_addr) {
        delete reinterpret_cast<sockaddr_in*>(n->ifa_addr);
      }
      delete n;
    }
  }

 private:
  // Links each new node after the last one, so the chain runs in insertion order, as getifaddrs'
  // ifa_next chain is walked.
  void Add(const char* name, sockaddr* address) {
    auto* node = new ifaddrs{};
    node->ifa_name = const_cast<char*>(name);
    node->ifa_addr = address;
    if (!nodes_.empty()) nodes_.back()->ifa_next = node;
    nodes_.push_back(node);
  }
  std::vector<ifaddrs*> nodes_;
};

// The AF_INET entry, the entry without an address and the "lo" packet entry all come before the
// match and are passed over; only eth0's AF_PACKET address is copied.
TEST(HardwareAddressLookup, TakesThePacketAddressOfTheNamedInterface) {
  InterfaceList list;
  list.AddInet("eth0");
  list.AddWithoutAddress("eth0");
  list.AddPacket("lo", 6, 0x00);
  list.AddPacket("eth0", 6, 0x5A);
  uuid_address_t address{};
  ASSERT_TRUE(stampwell::HardwareAddressOf(list.Head(), "eth0", &address));
  for (unsigned char b : address.eaddr) EXPECT_EQ(b, 0x5A);
}

// The 0xEE fill shows that nothing is written when the lookup fails. A length of 0, 8 or 20, a
// name not listed and a null list all fail.
TEST(HardwareAddressLookup, NoSixByteAddressGivesNothing) {
  struct Case {
    const char* what;
    unsigned char halen;
    const char* asked;
  } cases[] = {
      {"no hardware address (tunnel)", 0, "eth0"},
      {"eight-byte address", 8, "eth0"},
      {"longer than the record holds", 20, "eth0"},
      {"interface not listed", 6, "eth1"},
  };
  for (const auto& c : cases) {
    InterfaceList list;
    list.AddPacket("eth0", c.halen, 0x11);
    uuid_address_t address;
    std::memset(&address, 0xEE, sizeof(address));
    EXPECT_FALSE(stampwell::HardwareAddressOf(list.Head(), c.asked, &address)) << c.what;
    EXPECT_EQ(address.eaddr[0], 0xEE) << c.what;
  }
  uuid_address_t address;
  EXPECT_FALSE(stampwell::HardwareAddressOf(nullptr, "eth0", &address));
}

// Sixteen bytes become 32 upper-case hex digits, or 36 characters in 8-4-4-4-12 groups with
// hyphens. The return value is the length of the text.
TEST(GUIDText, CanonicalUpperCaseWithAndWithoutHyphens) {
  const uuid_t uu = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                     0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78};
  char out[stampwell::kGUIDTextLength + 1];
  EXPECT_EQ(stampwell::FormatGUID(uu, true, out), 36u);
  EXPECT_STREQ(out, "01234567-89AB-CDEF-0F1E-2D3C4B5A6978");
  EXPECT_EQ(stampwell::FormatGUID(uu, false, out), 32u);
  EXPECT_STREQ(out, "0123456789ABCDEF0F1E2D3C4B5A6978");
}

}  // namespace
