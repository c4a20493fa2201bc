// Input: the user id, every byte of it.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_check.h"
#include "window/exit_event.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view id(reinterpret_cast<const char*>(data), size);
  const auto name = ExitEventName(id);

  // glibc keeps the semaphore as /dev/shm/sem.<name without its '/'>, so the
  // id must be a single non-empty file name that fits NAME_MAX after "sem.".
  const bool nameable = !id.empty() && id.find('/') == std::string_view::npos &&
                        id.find('\0') == std::string_view::npos &&
                        id.size() + 4 <= static_cast<std::size_t>(NAME_MAX);
  FUZZ_CHECK(name.has_value() == nameable);
  if (!name) return 0;
  FUZZ_CHECK(*name == "/" + std::string(id));
  FUZZ_CHECK(name->rfind('/') == 0);
  return 0;
}
