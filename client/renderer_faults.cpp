/*
 * Keeps the times of recent faults and latches once three fall within ten seconds.
 */
#include "client/renderer_faults.h"

#include <algorithm>

namespace vantrel {

bool RendererFaults::Record(Clock::time_point at) {
  if (m_givenUp) return true;
  // Faults at 0, 4 and 9 s reach the limit; at 0, 4 and 10 s the first has dropped out.
  std::erase_if(m_recent, [at](Clock::time_point earlier) { return at - earlier >= kWindow; });
  m_recent.push_back(at);
  m_givenUp = m_recent.size() >= kLimit;
  return m_givenUp;
}

}  // namespace vantrel
