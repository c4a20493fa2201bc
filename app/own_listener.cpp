/*
 * Decides whether a connection would land on a listening socket whose inode is in a given set. The
 * kernel's table text goes through ParseListeningSockets, descriptor links through SocketInode and
 * a connection's target through FromSockaddr; ReachesOwnListener then joins the results by port,
 * inode and address. Addresses are held as 16 bytes with IPv4 in mapped form, so both families
 * compare byte for byte. Nothing here does I/O or keeps state between calls, and malformed input
 * gives an empty result or a skipped line.
 */
#include "app/own_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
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

bool IsThisMachine(const IpAddress& address) { return IsLoopback(address) || IsUnspecified(address); }

template <typename T>
bool ParseHex(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  // from_chars stops at the first character it cannot use, so the end check is what rejects
  // trailing text. A value too large for T, such as 1FFFF for a 16-bit port, comes back as an
  // error.
  return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6): each group of
// eight digits is a 32-bit word as the kernel holds it, in the machine's
// byte order, so its bytes in memory are the address in network order.
std::optional<SocketAddress> ParseProcAddress(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hex = field.substr(0, colon);
  SocketAddress out;
  if (!ParseHex(field.substr(colon + 1), out.port)) return std::nullopt;
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::uint8_t bytes[16];
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    std::uint32_t value = 0;
    if (!ParseHex(hex.substr(word * 8, 8), value)) return std::nullopt;
    std::memcpy(bytes + word * 4, &value, 4);
  }
  if (hex.size() == 8) {
    out.address = MappedV4(bytes);
  } else {
    std::memcpy(out.address.data(), bytes, 16);
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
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

std::vector<ListeningSocket> ParseListeningSockets(std::string_view text) {
  constexpr std::string_view kListen = "0A";
  std::vector<ListeningSocket> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto fields = Fields(text.substr(start, end - start));
    // Advanced before the checks, since a continue below would otherwise read the same line for
    // ever.
    start = end + 1;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    if (fields.size() < 10 || fields[3] != kListen) continue;
    const auto local = ParseProcAddress(fields[1]);
    unsigned long long inode = 0;
    if (!local) continue;
    const auto [ptr, error] = std::from_chars(fields[9].data(), fields[9].data() + fields[9].size(), inode);
    if (error != std::errc() || ptr != fields[9].data() + fields[9].size()) continue;
    out.push_back({local->address, local->port, inode});
  }
  return out;
}

std::optional<unsigned long long> SocketInode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  // The length test demands at least one character between the brackets, so "socket:[]" is
  // refused.
  if (link.size() <= kPrefix.size() + 1 || link.substr(0, kPrefix.size()) != kPrefix || link.back() != ']') {
    return std::nullopt;
  }
  const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  unsigned long long inode = 0;
  const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), inode);
  if (error != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return inode;
}

bool ReachesOwnListener(const SocketAddress& to, const std::vector<ListeningSocket>& listeners,
                        const std::set<unsigned long long>& ownInodes,
                        const std::vector<IpAddress>& localAddresses) {
  const bool toThisMachine = IsThisMachine(to.address) ||
                             std::find(localAddresses.begin(), localAddresses.end(), to.address) !=
                                 localAddresses.end();
  for (const auto& listener : listeners) {
    // A mismatch moves on to the next entry, because several sockets can listen on one port at
    // different addresses.
    if (listener.port != to.port || !ownInodes.count(listener.inode)) continue;
    if (listener.address == to.address) return true;
    if (IsUnspecified(listener.address) && toThisMachine) return true;
    if (IsLoopback(listener.address) && IsThisMachine(to.address)) return true;
  }
  return false;
}

}  // namespace vantrel
