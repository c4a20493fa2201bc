// Every connection the engine makes for web content (pages, frames, workers,
// WebSockets, WebRTC over TCP, and the connection to a proxy) is opened by
// this process with connect(). This definition stands in front of the C
// library's and refuses, before it is made, a connection to this machine on
// a port where a shell's debugging server listens, whatever name or address
// the page used. That covers this shell's own server and those of other
// shells running beside it (several calls, or the demo's three windows): one
// call's page must not drive another call's shell. Outside tools connect
// from their own processes and are not affected.
//
// A shell's server is known by a name in the abstract socket namespace that
// the shell listens on for as long as it runs (HoldDebuggingPortMark). The
// check connects to that name and asks the kernel who listens there
// (SO_PEERCRED): it takes nothing, so any number of checks may run at once in
// any number of shells, and it costs a few system calls, nothing a page could
// notice. connect() runs on the engine's network threads, and a slow one
// loses the beacons a page sends while it unloads.

#include "app/debug_port_guard.h"

#include <dlfcn.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/debug_port_rule.h"

namespace {

using ConnectFn = int (*)(int, const sockaddr*, socklen_t);

constexpr const char* kMarkPrefix = "vantrel-remote-debugging-";

// This shell's own port, once its mark is held: no system call needed for it.
std::atomic<int> g_ownPort{0};

ConnectFn RealConnect() {
  static const auto next = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
  return next;
}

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
  if (port == g_ownPort.load(std::memory_order_relaxed)) return true;
  const ConnectFn next = RealConnect();
  // Unable to look: taken as marked, the connection is refused.
  if (!next) return true;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return true;
  socklen_t length = 0;
  const sockaddr_un address = MarkAddress(port, &length);
  bool marked = true;
  if (next(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    // Only a shell of this user, or root's, speaks for a port: another user
    // listening on the name could otherwise make this shell's pages lose
    // connections to any local service it likes.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    marked = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid == geteuid() ||
             peer.uid == 0;
  } else {
    // Nobody listens: no shell serves this port. A full queue (EAGAIN) or
    // anything else unexpected counts as a mark.
    marked = errno != ECONNREFUSED;
  }
  close(fd);
  return marked;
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
  // The address first when that needs no system call; the machine's own
  // addresses only once the port is known to be a shell's.
  if (vantrel::IsLoopback(to.address) || vantrel::IsUnspecified(to.address)) return MarkedByAShell(to.port);
  if (!MarkedByAShell(to.port)) return false;
  return vantrel::IsThisMachine(to.address, LocalAddresses());
}

}  // namespace

bool HoldDebuggingPortMark(int port) {
  if (port <= 0 || port > 65535) return false;
  socklen_t length = 0;
  const sockaddr_un address = MarkAddress(port, &length);
  // Kept open for the whole run; not handed to the engine's helpers.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    return false;
  }
  g_ownPort.store(port);
  // The checks of other shells connect and go; their connections are taken
  // off the queue here so that it never fills.
  std::thread([fd] {
    for (;;) {
      const int checker = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (checker >= 0) {
        close(checker);
      } else if (errno != EINTR && errno != ECONNABORTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }).detach();
  return true;
}

std::vector<std::string> ThisMachine::BypassRules() const {
  std::vector<std::string> rules = names;
  for (const auto& address : addresses) {
    if (!vantrel::IsLoopback(address)) rules.push_back(vantrel::AddressText(address));
  }
  return rules;
}

ThisMachine ReadThisMachine() {
  ThisMachine machine;
  machine.addresses = LocalAddresses();
  char hostName[256] = {};
  gethostname(hostName, sizeof hostName - 1);
  std::ostringstream hosts;
  hosts << std::ifstream("/etc/hosts").rdbuf();
  machine.names = vantrel::ThisMachineNames(hosts.str(), hostName, machine.addresses);
  return machine;
}

bool IsShellDebuggingPort(std::uint16_t port) { return port != 0 && MarkedByAShell(port); }

extern "C" int connect(int fd, const sockaddr* addr, socklen_t length) {
  const ConnectFn next = RealConnect();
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
