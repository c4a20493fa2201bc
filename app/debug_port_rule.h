#pragma once
// Web content must never reach a debugging server of a shell (this one's or
// another running shell's): with web security off, any frame could otherwise
// drive the shell through it. The browser process makes every connection of
// its pages, so the shell refuses, in connect(), every connection to such a
// server on this machine (app/debug_port_guard.cpp). This is the
// browser-free half: addresses and the decision.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace vantrel {

// An IPv4 or IPv6 address as 16 bytes, IPv4 mapped (::ffff:a.b.c.d).
using IpAddress = std::array<std::uint8_t, 16>;

struct SocketAddress {
  IpAddress address{};
  std::uint16_t port = 0;
};

// The address and port of an AF_INET or AF_INET6 socket address; nothing for
// other families or a short length.
std::optional<SocketAddress> FromSockaddr(const sockaddr* addr, unsigned length);

bool IsLoopback(const IpAddress& address);     // 127.0.0.0/8, ::1, ::ffff:127.x
bool IsUnspecified(const IpAddress& address);  // 0.0.0.0, ::

// Whether a connection to `address` stays on this machine: loopback, the
// unspecified address (which Linux connects to the loopback), or one of the
// machine's own addresses.
bool IsThisMachine(const IpAddress& address, const std::vector<IpAddress>& localAddresses);

// An address literal as a URL carries it ("127.0.0.1", "::1" or "[::1]"),
// or nothing for a name.
std::optional<IpAddress> ParseIpLiteral(std::string_view host);

// The text form of an address, IPv6 in brackets, as proxy bypass rules and
// URLs write it.
std::string AddressText(const IpAddress& address);

// What this machine is called, besides its addresses: the names that a line
// of /etc/hosts (its text given) gives to one of them, and `hostName`.
std::vector<std::string> ThisMachineNames(std::string_view hostsFile, std::string_view hostName,
                                          const std::vector<IpAddress>& localAddresses);

// Whether a URL's host (a name, compared without case and trailing dot, or an
// address literal) is this machine: loopback, unspecified, one of its
// addresses, localhost and *.localhost, or one of `names`.
bool HostIsThisMachine(std::string_view host, const std::vector<std::string>& names,
                       const std::vector<IpAddress>& localAddresses);

}  // namespace vantrel
