#include "app/debug_port_rule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace vantrel {
namespace {

IpAddress MappedV4(const void* bytes) {
  IpAddress out{};
  out[10] = 0xff;
  out[11] = 0xff;
  std::memcpy(out.data() + 12, bytes, 4);
  return out;
}

bool IsMappedV4(const IpAddress& a) {
  return std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) && a[10] == 0xff &&
         a[11] == 0xff;
}

}  // namespace

std::optional<SocketAddress> FromSockaddr(const sockaddr* addr, unsigned length) {
  if (!addr || length < sizeof(sa_family_t)) return std::nullopt;
  if (addr->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof in);
    return SocketAddress{MappedV4(&in.sin_addr), ntohs(in.sin_port)};
  }
  if (addr->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof in6);
    SocketAddress out;
    std::memcpy(out.address.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
    return out;
  }
  return std::nullopt;
}

bool IsLoopback(const IpAddress& a) {
  if (IsMappedV4(a)) return a[12] == 127;
  return std::all_of(a.begin(), a.begin() + 15, [](std::uint8_t b) { return b == 0; }) && a[15] == 1;
}

bool IsUnspecified(const IpAddress& a) {
  if (IsMappedV4(a)) return std::all_of(a.begin() + 12, a.end(), [](std::uint8_t b) { return b == 0; });
  return std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; });
}

bool IsThisMachine(const IpAddress& address, const std::vector<IpAddress>& localAddresses) {
  return IsLoopback(address) || IsUnspecified(address) ||
         std::find(localAddresses.begin(), localAddresses.end(), address) != localAddresses.end();
}

}  // namespace vantrel
