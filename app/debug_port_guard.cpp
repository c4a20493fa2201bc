// Every connection the engine makes for web content (pages, frames, workers,
// WebSockets, WebRTC over TCP) is opened by this process with connect(). This
// definition stands in front of the C library's and refuses, before it is
// made, a connection to this machine on a port where a shell's debugging
// server listens, whatever name or address the page used. That covers this
// shell's own server and those of other shells running beside it (several
// calls, or the demo's three windows): one call's page must not drive another
// call's shell. Outside tools connect from their own processes and are not
// affected.
//
// A shell's server is known by a name that the shell holds in the abstract
// socket namespace for as long as it runs (HoldDebuggingPortMark), so the
// check is one bind() and costs nothing a page could notice: connect() runs
// on the engine's network threads, and a slow one loses the beacons a page
// sends while it unloads.

#include "app/debug_port_guard.h"

#include <dlfcn.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "app/debug_port_rule.h"

namespace {

using ConnectFn = int (*)(int, const sockaddr*, socklen_t);

constexpr const char* kMarkPrefix = "vantrel-remote-debugging-";

sockaddr_un MarkAddress(int port, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = std::string(kMarkPrefix) + std::to_string(port);
  // Abstract: a leading NUL, no file, gone with the process that holds it.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

bool MarkedByAShell(int port) {
  socklen_t length = 0;
  const sockaddr_un address = MarkAddress(port, &length);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool held = bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno == EADDRINUSE;
  close(fd);
  return held;
}

std::vector<vantrel::IpAddress> LocalAddresses() {
  std::vector<vantrel::IpAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr) continue;
    const unsigned length = it->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (const auto address = vantrel::FromSockaddr(it->ifa_addr, length)) out.push_back(address->address);
  }
  freeifaddrs(list);
  return out;
}

bool ReachesAShellServer(const vantrel::SocketAddress& to) {
  // Cheapest first: most connections go to ports no shell serves.
  if (!MarkedByAShell(to.port)) return false;
  if (vantrel::IsLoopback(to.address) || vantrel::IsUnspecified(to.address)) return true;
  return vantrel::IsThisMachine(to.address, LocalAddresses());
}

}  // namespace

void HoldDebuggingPortMark(int port) {
  if (port <= 0) return;
  socklen_t length = 0;
  const sockaddr_un address = MarkAddress(port, &length);
  // Kept open for the whole run; not handed to the engine's helpers.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) close(fd);
}

extern "C" int connect(int fd, const sockaddr* addr, socklen_t length) {
  static const auto next = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  const auto to = vantrel::FromSockaddr(addr, length);
  if (to) {
    const int saved = errno;
    int type = 0;
    socklen_t typeLength = sizeof type;
    // Only stream sockets reach a server; name lookups and WebRTC's UDP go on untouched.
    const bool stream = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM;
    if (stream && ReachesAShellServer(*to)) {
      errno = ECONNREFUSED;
      return -1;
    }
    errno = saved;
  }
  return next(fd, addr, length);
}
