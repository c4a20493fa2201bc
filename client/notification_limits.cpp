/*
 * Limits notifications with token buckets refilled lazily from the time passed in, one for each
 * remembered origin and one shared by all.
 */
#include "client/notification_limits.h"

#include <algorithm>

namespace vantrel {

int TokenBucket::Available(RateClock::time_point now) {
  if (m_tokens >= m_capacity) {
    m_refilled = now;
  } else if (now > m_refilled) {
    // With 3 of 10 tokens, 2500 ms at 1000 ms each gain 2; `m_refilled` moves on 2000 ms, so the
    // other 500 still count. The minimum is taken before the cast, so a long pause cannot overflow
    // int.
    const int gained = static_cast<int>(std::min<RateClock::rep>((now - m_refilled) / m_interval, m_capacity));
    m_tokens = std::min(m_capacity, m_tokens + gained);
    if (m_tokens == m_capacity) m_refilled = now;
    else m_refilled += gained * m_interval;
  }
  return m_tokens;
}

bool NotificationRate::Take(const std::string& origin, RateClock::time_point now) {
  if (!m_all) m_all.emplace(2 * kNotificationBurst, kNotificationInterval / 2, now);
  auto it = m_origins.find(origin);
  if (it == m_origins.end()) {
    if (m_origins.size() >= kMaxNotificationOrigins) {
      m_origins.erase(std::min_element(m_origins.begin(), m_origins.end(), [](const auto& a, const auto& b) {
        return a.second.refilled() < b.second.refilled();
      }));
    }
    it = m_origins.emplace(origin, TokenBucket(kNotificationBurst, kNotificationInterval, now)).first;
  }
  // Both buckets are checked before either is charged, so a refusal costs nothing.
  if (it->second.Available(now) == 0 || m_all->Available(now) == 0) return false;
  it->second.Take();
  m_all->Take();
  return true;
}

}  // namespace vantrel
