#pragma once
// How much a page may hand the desktop as notifications. Desktops keep every
// notification in memory and draw each one, and a page can make thousands a
// second, some of megabytes: the shell shows a short burst and then about one
// a second per origin (and twice that for all frames together, however many
// origins they come from), and cuts titles and bodies to what a notification
// shows.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace vantrel {

// In UTF-16 code units, cut where captions are cut (never inside a pair).
inline constexpr std::size_t kMaxNotificationTitleChars = 256;
inline constexpr std::size_t kMaxNotificationBodyChars = 1024;

inline constexpr int kNotificationBurst = 10;
inline constexpr std::chrono::milliseconds kNotificationInterval{1000};
// Origins remembered at once; the one refilled longest ago makes room.
inline constexpr std::size_t kMaxNotificationOrigins = 64;

using RateClock = std::chrono::steady_clock;

// `capacity` at first, one more every `interval` up to `capacity`.
class TokenBucket {
 public:
  TokenBucket(int capacity, std::chrono::milliseconds interval, RateClock::time_point now)
      : m_capacity(capacity), m_interval(interval), m_tokens(capacity), m_refilled(now) {}
  int Available(RateClock::time_point now);
  void Take() { --m_tokens; }
  RateClock::time_point refilled() const { return m_refilled; }

 private:
  int m_capacity;
  std::chrono::milliseconds m_interval;
  int m_tokens;
  RateClock::time_point m_refilled;
};

class NotificationRate {
 public:
  // True when `origin` may show one more now; it is then counted.
  bool Take(const std::string& origin, RateClock::time_point now);

 private:
  std::map<std::string, TokenBucket> m_origins;
  std::optional<TokenBucket> m_all;
};

}  // namespace vantrel
