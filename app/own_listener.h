#pragma once
// Web content must never reach a server that the shell itself runs (the
// engine's remote-debugging server): with web security off, any frame could
// otherwise drive the shell through it. The browser process makes every
// connection of its pages, so a connection from it to one of its own
// listening sockets can only have come from web content.
//
// This is the browser-free half: addresses, the kernel's socket tables, and
// the decision. app/debug_port_guard.cpp applies it to connect().

#include <array>
#include <cstdint>
#include <optional>
#include <set>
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

struct ListeningSocket {
  IpAddress address{};
  std::uint16_t port = 0;
  unsigned long long inode = 0;
};

// The address and port of an AF_INET or AF_INET6 socket address; nothing for
// other families or a short length.
std::optional<SocketAddress> FromSockaddr(const sockaddr* addr, unsigned length);

bool IsLoopback(const IpAddress& address);     // 127.0.0.0/8, ::1
bool IsUnspecified(const IpAddress& address);  // 0.0.0.0, ::

// The listening sockets in the text of /proc/net/tcp or /proc/net/tcp6.
std::vector<ListeningSocket> ParseListeningSockets(std::string_view procNetTcp);

// The inode of a "socket:[N]" link of /proc/PID/fd.
std::optional<unsigned long long> SocketInode(std::string_view fdLink);

// Whether a connection to `to` would land on one of `listeners` that is in
// `ownInodes`. `localAddresses` are this machine's own addresses: a socket
// that listens on every address is reached through any of them. Loopback
// and unspecified destinations count as this machine whatever their exact
// address, so 127.1, 0.0.0.0 and [::] are caught as well.
bool ReachesOwnListener(const SocketAddress& to, const std::vector<ListeningSocket>& listeners,
                        const std::set<unsigned long long>& ownInodes,
                        const std::vector<IpAddress>& localAddresses);

}  // namespace vantrel
