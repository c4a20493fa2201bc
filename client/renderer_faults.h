#pragma once
// When a page's renderer keeps dying. A renderer that cannot start (no room
// in /dev/shm, the engine's helpers gone) dies again in every new one, and
// showing the error page takes a new one each time: after a few faults in a
// short time the page gets no renderer again.

#include <chrono>
#include <cstddef>
#include <vector>

namespace vantrel {

class RendererFaults {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kLimit = 3;
  static constexpr std::chrono::seconds kWindow{10};

  // Records a fault at `at`; true when the page is to get no new renderer,
  // which, once so, stays so.
  bool Record(Clock::time_point at);
  bool GivenUp() const { return m_givenUp; }
  // Gives up at once: not even the error page in the page's place could be shown.
  void GiveUp() { m_givenUp = true; }

 private:
  std::vector<Clock::time_point> m_recent;
  bool m_givenUp = false;
};

}  // namespace vantrel
