// Every connection the engine makes for web content (pages, frames, workers,
// WebSockets, WebRTC over TCP) is opened by this process with connect(). This
// definition stands in front of the C library's: a connection to a socket
// that this very process listens on is refused before it is made, so no page
// can talk to the remote-debugging server, whatever name, address or port it
// tries. The same holds for the servers of other shells of this program on
// the machine (several calls, or the demo's three windows): one call's page
// must not drive another call's shell. Outside tools connect from their own
// processes and are not affected.

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/own_listener.h"

namespace {

using ConnectFn = int (*)(int, const sockaddr*, socklen_t);

// Reads a whole /proc file with plain system calls: this runs on the
// engine's network threads, in the middle of connect().
std::string ReadProcFile(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

std::set<unsigned long long> SocketInodesOf(const std::string& procDir) {
  std::set<unsigned long long> inodes;
  DIR* dir = opendir((procDir + "/fd").c_str());
  if (!dir) return inodes;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char link[64];
    const ssize_t n = readlinkat(dirfd(dir), entry->d_name, link, sizeof link);
    if (n <= 0) continue;
    if (const auto inode = vantrel::SocketInode(std::string_view(link, static_cast<std::size_t>(n)))) {
      inodes.insert(*inode);
    }
  }
  closedir(dir);
  return inodes;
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

std::string ExecutableName(const std::string& procDir) {
  char path[4096];
  const ssize_t n = readlink((procDir + "/exe").c_str(), path, sizeof path);
  if (n <= 0) return {};
  const std::string_view full(path, static_cast<std::size_t>(n));
  return std::string(full.substr(full.rfind('/') + 1));
}

// The sockets of the other running shells of this program that this user
// can see.
std::set<unsigned long long> OtherShellsSocketInodes() {
  std::set<unsigned long long> inodes;
  const std::string self = ExecutableName("/proc/self");
  const std::string selfPid = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (!proc || self.empty()) {
    if (proc) closedir(proc);
    return inodes;
  }
  while (const dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == selfPid) continue;
    const std::string dir = "/proc/" + pid;
    if (ExecutableName(dir) != self) continue;
    inodes.merge(SocketInodesOf(dir));
  }
  closedir(proc);
  return inodes;
}

bool ReachesAShell(const vantrel::SocketAddress& to) {
  std::vector<vantrel::ListeningSocket> listeners;
  std::set<unsigned long long> all;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    for (const auto& socket : vantrel::ParseListeningSockets(ReadProcFile(table))) {
      if (socket.port != to.port) continue;
      listeners.push_back(socket);
      all.insert(socket.inode);
    }
  }
  // Nothing on this machine listens there, or not on an address this
  // connection would reach: nothing to look up.
  const auto local = LocalAddresses();
  if (!vantrel::ReachesOwnListener(to, listeners, all, local)) return false;
  return vantrel::ReachesOwnListener(to, listeners, SocketInodesOf("/proc/self"), local) ||
         vantrel::ReachesOwnListener(to, listeners, OtherShellsSocketInodes(), local);
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* addr, socklen_t length) {
  static const auto next = reinterpret_cast<ConnectFn>(dlsym(RTLD_NEXT, "connect"));
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  int type = 0;
  socklen_t typeLength = sizeof type;
  // Only stream sockets reach a server; name lookups and WebRTC's UDP go on untouched.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM) {
    const int saved = errno;
    const auto to = vantrel::FromSockaddr(addr, length);
    if (to && ReachesAShell(*to)) {
      errno = ECONNREFUSED;
      return -1;
    }
    errno = saved;
  }
  return next(fd, addr, length);
}
