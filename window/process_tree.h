#pragma once
// Which processes descend from which, as /proc tells at the moment of asking.
// Plain C++ and POSIX: the shell, its guardian and the launcher all use it,
// the guardian outside any Qt code and the shell on its way out.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The parent pid in a /proc/PID/stat line ("pid (comm) state ppid ...");
// the name may hold blanks and parentheses. Nothing for a line of another form.
std::optional<pid_t> ParentFromStat(std::string_view stat);

struct ProcessLink {
  pid_t pid;
  pid_t parent;
};

// Every process of `procRoot` with its parent; entries that vanish while
// being read are left out.
std::vector<ProcessLink> ReadProcessLinks(const std::string& procRoot = "/proc");

// The direct children of `parent`, and every process below `root`, in `links`.
std::vector<pid_t> ChildrenOf(const std::vector<ProcessLink>& links, pid_t parent);
std::vector<pid_t> DescendantsOf(const std::vector<ProcessLink>& links, pid_t root);

// The same, read from /proc now.
inline std::vector<pid_t> Children(pid_t parent) { return ChildrenOf(ReadProcessLinks(), parent); }
inline std::vector<pid_t> Descendants(pid_t root) { return DescendantsOf(ReadProcessLinks(), root); }

}  // namespace vantrel
