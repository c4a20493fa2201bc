/*
 * Takes a snapshot of the process table from the stat files under procRoot, then answers from that
 * list alone: ChildrenOf scans it once, DescendantsOf indexes it by parent and walks down. A
 * process started after the snapshot is not in the answer.
 */
#include "window/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace vantrel {

std::optional<pid_t> ParentFromStat(std::string_view stat) {
  // The name may contain ')' itself, so the last one ends it: "7 (a) b) S 12 0" gives 12.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // " S 1234 ...": the state, then the parent.
  std::string_view rest = stat.substr(close + 1);
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  if (i >= rest.size() || rest[i] == ' ') return std::nullopt;
  ++i;  // the state letter
  if (i >= rest.size() || rest[i] != ' ') return std::nullopt;
  while (i < rest.size() && rest[i] == ' ') ++i;
  long parent = 0;
  std::size_t digits = 0;
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && digits < 10; ++i, ++digits) {
    parent = parent * 10 + (rest[i] - '0');
  }
  // An eleventh digit stops the loop above and is refused here, as is a number that runs into
  // anything but a blank.
  if (digits == 0 || (i < rest.size() && rest[i] != ' ')) return std::nullopt;
  return static_cast<pid_t>(parent);
}

std::vector<ProcessLink> ReadProcessLinks(const std::string& procRoot) {
  std::vector<ProcessLink> links;
  DIR* proc = opendir(procRoot.c_str());
  if (!proc) return links;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Skips names that are not wholly a positive number, such as "self" or "..".
    if (*end != '\0' || pid <= 0) continue;
    const std::string path = procRoot + "/" + entry->d_name + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    // One read is enough: the parent stands near the start, so the rest of the line may be cut
    // off.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) continue;
    if (auto parent = ParentFromStat(std::string_view(buffer, static_cast<std::size_t>(n)))) {
      links.push_back({static_cast<pid_t>(pid), *parent});
    }
  }
  closedir(proc);
  return links;
}

std::vector<pid_t> ChildrenOf(const std::vector<ProcessLink>& links, pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& link : links) {
    if (link.parent == parent && link.pid != parent) found.push_back(link.pid);
  }
  return found;
}

std::vector<pid_t> DescendantsOf(const std::vector<ProcessLink>& links, pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& link : links) {
    if (link.pid != link.parent) children.emplace(link.parent, link.pid);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next{root};
  // A table read while processes come and go may hold a loop; nobody is taken twice.
  while (!next.empty() && found.size() <= links.size()) {
    const pid_t parent = next.back();
    next.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      // While each pid is listed with one parent, a loop reachable from the root must pass through
      // the root, so skipping it breaks the loop.
      if (it->second == root) continue;
      found.push_back(it->second);
      next.push_back(it->second);
    }
  }
  return found;
}

}  // namespace vantrel
