#include "window/executable_path.h"

#include <unistd.h>

#include <vector>

namespace vantrel {

std::string ExecutablePath() {
  // readlink does not say whether it truncated, so grow until the answer fits.
  for (std::size_t size = 1024; size <= (1u << 20); size *= 4) {
    std::vector<char> buffer(size);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
  }
  return {};
}

}  // namespace vantrel
