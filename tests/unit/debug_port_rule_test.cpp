#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "app/debug_port_rule.h"

using namespace vantrel;

namespace {

SocketAddress V4(const char* text, std::uint16_t port = 0) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  inet_pton(AF_INET, text, &in.sin_addr);
  return *FromSockaddr(reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

SocketAddress V6(const char* text, std::uint16_t port = 0) {
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  inet_pton(AF_INET6, text, &in6.sin6_addr);
  return *FromSockaddr(reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
}

struct AddressCase {
  const char* name;
  SocketAddress to;
  bool thisMachine;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class ThisMachine : public ::testing::TestWithParam<AddressCase> {};

}  // namespace

TEST(DebugPortRule, PortsAndFamilies) {
  EXPECT_EQ(V4("127.0.0.1", 8080).port, 8080);
  EXPECT_EQ(V6("::1", 9222).port, 9222);
  EXPECT_EQ(V4("10.1.2.3").address, V6("::ffff:10.1.2.3").address);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  EXPECT_FALSE(FromSockaddr(reinterpret_cast<const sockaddr*>(&in), sizeof in - 1));
  sockaddr unixAddress{};
  unixAddress.sa_family = AF_UNIX;
  EXPECT_FALSE(FromSockaddr(&unixAddress, sizeof unixAddress));
  EXPECT_FALSE(FromSockaddr(nullptr, 0));
}

TEST_P(ThisMachine, EveryWayOfNamingThisMachineAndNoOther) {
  const auto& c = GetParam();
  const std::vector<IpAddress> local{V4("10.0.2.15").address, V6("fd00::15").address};
  EXPECT_EQ(IsThisMachine(c.to.address, local), c.thisMachine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThisMachine,
    ::testing::Values(AddressCase{"loopback", V4("127.0.0.1"), true},
                      AddressCase{"other_loopback_address", V4("127.0.0.2"), true},
                      AddressCase{"top_of_loopback_range", V4("127.255.255.254"), true},
                      AddressCase{"unspecified", V4("0.0.0.0"), true},
                      AddressCase{"v6_loopback", V6("::1"), true},
                      AddressCase{"v6_unspecified", V6("::"), true},
                      AddressCase{"mapped_loopback", V6("::ffff:127.0.0.1"), true},
                      AddressCase{"mapped_unspecified", V6("::ffff:0.0.0.0"), true},
                      AddressCase{"own_lan_address", V4("10.0.2.15"), true},
                      AddressCase{"own_v6_address", V6("fd00::15"), true},
                      AddressCase{"neighbour_on_the_lan", V4("10.0.2.16"), false},
                      AddressCase{"remote_host", V4("93.184.216.34"), false},
                      AddressCase{"v4_compatible_is_not_loopback", V6("::127.0.0.1"), false},
                      AddressCase{"just_below_loopback", V4("126.255.255.255"), false},
                      AddressCase{"remote_v6", V6("2001:db8::1"), false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST(DebugPortRule, NamesOfThisMachineFromTheHostsFile) {
  const std::vector<IpAddress> local = {V4("10.0.2.15").address};
  const std::string hosts =
      "127.0.0.1\tlocalhost\n"
      "127.0.1.1 vm.example.org vm # this machine\n"
      "::1 ip6-localhost ip6-loopback\n"
      "10.0.2.15 Lab-Box.\n"
      "10.0.2.16 neighbour\n"
      "# 127.0.0.1 commented\n"
      "ff02::1 ip6-allnodes\n"
      "garbage line\n";
  EXPECT_EQ(ThisMachineNames(hosts, "VM", local),
            (std::vector<std::string>{"vm", "localhost", "vm.example.org", "ip6-localhost", "ip6-loopback", "lab-box"}));
}

TEST(DebugPortRule, HostsAsAUrlWritesThem) {
  const std::vector<IpAddress> local = {V4("10.0.2.15").address, V6("fe80::1").address};
  const std::vector<std::string> names = {"vm", "lab-box"};
  const std::vector<std::pair<const char*, bool>> cases = {
      {"127.0.0.1", true}, {"127.1.2.3", true}, {"0.0.0.0", true}, {"::", true}, {"[::]", true},
      {"::1", true}, {"::ffff:7f00:1", true}, {"::ffff:0:0", true}, {"10.0.2.15", true}, {"fe80::1", true},
      {"localhost", true}, {"LOCALHOST.", true}, {"a.b.localhost", true}, {"vm", true}, {"VM.", true},
      {"lab-box", true},
      {"10.0.2.16", false}, {"example.org", false}, {"vm.example.org", false}, {"localhost.example", false},
      {"notlocalhost", false}, {"8.8.8.8", false}, {"", false},
  };
  for (const auto& [host, expected] : cases) EXPECT_EQ(HostIsThisMachine(host, names, local), expected) << host;
  EXPECT_EQ(AddressText(V4("10.0.2.15").address), "10.0.2.15");
  EXPECT_EQ(AddressText(V6("fe80::1").address), "[fe80::1]");
}
