/*
 * Checks whether connecting to an address would reach a listening socket of this process.
 * ParseListeningSockets reads address, port and inode from kernel socket tables, SocketInode gets
 * an inode from the link text of a file descriptor, and ReachesOwnListener joins the two with the
 * machine's local addresses. Fixed tables and inode sets stand in for the live system, so results
 * do not depend on the machine's open sockets.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "app/own_listener.h"

using namespace vantrel;

namespace {

// As /proc/net/tcp and /proc/net/tcp6 print them on this (little-endian) machine.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4001 1 0 100 0 0 10 0\n"
    "   1: 00000000:2382 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4002 1 0 100 0 0 10 0\n"
    "   2: 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 4003 1 0 20 4 30 10 -1\n"
    "   3: 0A00020F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4004 1 0 100 0 0 10 0\n";
// Ports are in hex: 1F91 is 8081 and 2383 is 9091. The address is printed as four 32-bit words,
// each in machine byte order, which is why the final 1 of ::1 shows up as 01000000.
constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:1F91 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 5001 1 0 100 0 0 10 0\n"
    "   1: 00000000000000000000000000000000:2383 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 5002 1 0 100 0 0 10 0\n";

// Goes through FromSockaddr so that expected values have the same form as real connection
// addresses. Tests that need only the address pass port 0.
SocketAddress V4(const char* text, std::uint16_t port) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  inet_pton(AF_INET, text, &in.sin_addr);
  return *FromSockaddr(reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

SocketAddress V6(const char* text, std::uint16_t port) {
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  inet_pton(AF_INET6, text, &in6.sin6_addr);
  return *FromSockaddr(reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
}

// Both tables are joined because an IPv4 destination can also reach a listener from the IPv6
// table.
std::vector<ListeningSocket> Listeners() {
  auto all = ParseListeningSockets(kTcp);
  for (const auto& socket : ParseListeningSockets(kTcp6)) all.push_back(socket);
  return all;
}

}  // namespace

TEST(OwnListener, OnlyListeningSocketsAreRead) {
  const auto v4 = ParseListeningSockets(kTcp);
  // Row 2 has state 01, an established connection, and is dropped although its local address
  // equals that of row 0. State 0A marks a listener, so three of the four rows remain.
  ASSERT_EQ(v4.size(), 3u);
  EXPECT_EQ(v4[0].port, 8080);
  EXPECT_EQ(v4[0].inode, 4001u);
  EXPECT_EQ(v4[0].address, V4("127.0.0.1", 0).address);
  // Index 2 is the table's row 3. Its 0A00020F is read from the last byte to the first: 0F, 02,
  // 00, 0A, which is 15.2.0.10.
  EXPECT_EQ(v4[2].address, V4("15.2.0.10", 0).address);
  const auto v6 = ParseListeningSockets(kTcp6);
  ASSERT_EQ(v6.size(), 2u);
  EXPECT_EQ(v6[0].address, V6("::1", 0).address);
  // The second line has enough fields and the listening state, but "zz" is not a hex address, so
  // it is skipped rather than failing the parse.
  EXPECT_TRUE(ParseListeningSockets("garbage\n0: zz:1 0 0A a b c d e f\n").empty());
}

TEST(OwnListener, SocketInodeOfAnFdLink) {
  EXPECT_EQ(SocketInode("socket:[4001]"), 4001u);
  EXPECT_EQ(SocketInode("pipe:[4001]"), std::nullopt);
  EXPECT_EQ(SocketInode("socket:[]"), std::nullopt);
  EXPECT_EQ(SocketInode("socket:[12x]"), std::nullopt);
  EXPECT_EQ(SocketInode("/dev/null"), std::nullopt);
}

TEST(OwnListener, OtherFamiliesAndShortAddressesAreNotInet) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  // One byte less than a full sockaddr_in is refused even though the family is right.
  EXPECT_FALSE(FromSockaddr(reinterpret_cast<const sockaddr*>(&in), sizeof in - 1));
  sockaddr unix_address{};
  unix_address.sa_family = AF_UNIX;
  EXPECT_FALSE(FromSockaddr(&unix_address, sizeof unix_address));
  EXPECT_FALSE(FromSockaddr(nullptr, 0));
}

struct ReachCase {
  const char* name;
  SocketAddress to;
  bool ownsDebugServer;  // whether the listener on 127.0.0.1:8080 is this process's
  bool reaches;
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

class ReachesOwn : public ::testing::TestWithParam<ReachCase> {};

TEST_P(ReachesOwn, EveryAddressOfThisMachineAndNoOther) {
  const auto& c = GetParam();
  std::set<unsigned long long> own{4002, 5001, 5002, 4004};
  if (c.ownsDebugServer) own.insert(4001);
  const std::vector<IpAddress> local{V4("10.0.2.15", 0).address, V4("127.0.0.1", 0).address};
  EXPECT_EQ(ReachesOwnListener(c.to, Listeners(), own, local), c.reaches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReachesOwn,
    ::testing::Values(
        ReachCase{"loopback", V4("127.0.0.1", 8080), true, true},
        ReachCase{"other_loopback_address", V4("127.0.0.2", 8080), true, true},
        ReachCase{"unspecified", V4("0.0.0.0", 8080), true, true},
        ReachCase{"mapped_loopback", V6("::ffff:127.0.0.1", 8080), true, true},
        ReachCase{"v6_unspecified", V6("::", 8080), true, true},
        ReachCase{"someone_elses_server", V4("127.0.0.1", 8080), false, false},
        ReachCase{"other_port", V4("127.0.0.1", 8082), true, false},
        ReachCase{"remote_host_same_port", V4("93.184.216.34", 8080), true, false},
        ReachCase{"lan_address_of_loopback_server", V4("10.0.2.15", 8080), true, false},
        ReachCase{"wildcard_server_via_lan_address", V4("10.0.2.15", 0x2382), true, true},
        ReachCase{"wildcard_server_via_loopback", V4("127.0.0.1", 0x2382), true, true},
        ReachCase{"wildcard_server_not_from_remote", V4("93.184.216.34", 0x2382), true, false},
        ReachCase{"v6_loopback_server", V6("::1", 0x1F91), true, true},
        ReachCase{"v6_loopback_server_via_v4_loopback", V4("127.0.0.1", 0x1F91), true, true},
        ReachCase{"v6_wildcard_server_via_v4", V4("127.0.0.1", 0x2383), true, true},
        ReachCase{"server_on_own_lan_address", V4("15.2.0.10", 80), true, true}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });
