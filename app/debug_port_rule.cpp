/*
 * Socket addresses, address literals and hosts-file lines are all brought to one 16-byte form
 * here, so that a single comparison answers whether something is this machine. IPv4 goes into the
 * mapped range on the way in, through MappedV4, and the tests look for that prefix before they
 * read the last four bytes. Names take a parallel path: NameKey normalises them both when the list
 * is built and when a host is looked up. Nothing is cached; callers pass in the machine's
 * addresses and names.
 */
#include "app/debug_port_rule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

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
  // The family field may be read only once the length covers it; each branch then checks for its
  // full structure.
  if (!addr || length < sizeof(sa_family_t)) return std::nullopt;
  if (addr->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    // Copied out rather than cast, since the caller's buffer need not be aligned for the larger
    // type.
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

std::optional<IpAddress> ParseIpLiteral(std::string_view host) {
  // Brackets come off only as a pair; "[::1" keeps its bracket and then fails to parse.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return MappedV4(&v4);
  IpAddress v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return v6;
  return std::nullopt;
}

std::string AddressText(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (IsMappedV4(address)) {
    inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
    return text;
  }
  inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return std::string("[") + text + "]";
}

namespace {

// One trailing dot goes and letters are lowered: "MyHost." and "myhost" share a key. A name of
// just "." becomes empty, which the list below drops.
std::string NameKey(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::vector<std::string> ThisMachineNames(std::string_view hostsFile, std::string_view hostName,
                                          const std::vector<IpAddress>& localAddresses) {
  std::vector<std::string> names;
  const auto add = [&names](std::string_view name) {
    const std::string key = NameKey(name);
    if (!key.empty() && std::find(names.begin(), names.end(), key) == names.end()) names.push_back(key);
  };
  add(hostName);
  std::istringstream lines{std::string(hostsFile)};
  for (std::string line; std::getline(lines, line);) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string address;
    if (!(words >> address)) continue;
    const auto parsed = ParseIpLiteral(address);
    // A line for another machine's address adds no names, or that machine's name would count as
    // this one.
    if (!parsed || !IsThisMachine(*parsed, localAddresses)) continue;
    for (std::string name; words >> name;) add(name);
  }
  return names;
}

bool HostIsThisMachine(std::string_view host, const std::vector<std::string>& names,
                       const std::vector<IpAddress>& localAddresses) {
  // A literal is decided by its address alone and never looked up among the names.
  if (const auto address = ParseIpLiteral(host)) return IsThisMachine(*address, localAddresses);
  const std::string key = NameKey(host);
  if (key == "localhost" || key.ends_with(".localhost")) return true;
  return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace vantrel
