/*
 * Checks a token-bucket limit on notifications, per origin and overall. Time is passed in as a
 * value, so the tests step through seconds and hours without waiting. The steps in a test build on
 * each other, because the same NotificationRate keeps its balance between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/notification_limits.h"

using namespace std::chrono_literals;
using vantrel::kNotificationBurst;
using vantrel::NotificationRate;
using vantrel::RateClock;

namespace {

int Shown(NotificationRate& rate, const std::string& origin, int tries, RateClock::time_point at) {
  int shown = 0;
  for (int i = 0; i < tries; ++i) shown += rate.Take(origin, at) ? 1 : 0;
  return shown;
}

TEST(NotificationRate, ABurstThenOneASecondPerOrigin) {
  NotificationRate rate;
  const RateClock::time_point t0{};
  EXPECT_EQ(Shown(rate, "http://a", 5000, t0), kNotificationBurst);
  EXPECT_EQ(Shown(rate, "http://a", 100, t0 + 999ms), 0);
  EXPECT_EQ(Shown(rate, "http://a", 100, t0 + 1000ms), 1);
  // 2.5 seconds have passed since the last one was shown, which earns 2.5 tokens: two are spent
  // and the half waits for the next step.
  EXPECT_EQ(Shown(rate, "http://a", 100, t0 + 3500ms), 2);
  EXPECT_EQ(Shown(rate, "http://a", 100, t0 + 4000ms), 1) << "the half second left over still counts";
  // A long quiet time gives back one burst, not more.
  EXPECT_EQ(Shown(rate, "http://a", 100, t0 + 1h), kNotificationBurst);
}

TEST(NotificationRate, OriginsHaveTheirOwnBucketButShareAnOverallOne) {
  NotificationRate rate;
  const RateClock::time_point t0{};
  EXPECT_EQ(Shown(rate, "http://a", 100, t0), kNotificationBurst);
  EXPECT_EQ(Shown(rate, "http://b", 100, t0), kNotificationBurst) << "a's flood leaves b its own";
  // Many origins together (frames from 127.0.0.2, .3, ...) get no more than twice one.
  int shown = 0;
  // The overall bucket was emptied at t0 and regains one token per half second, so ten seconds
  // give back twenty. That fills it only while kNotificationBurst is at most ten.
  for (int i = 0; i < 200; ++i) shown += Shown(rate, "http://127.0.0." + std::to_string(i), 10, t0 + 10s);
  EXPECT_EQ(shown, 2 * kNotificationBurst);
  // This origin has not been used before, so the refusal comes from the overall bucket.
  EXPECT_EQ(Shown(rate, "http://fresh", 10, t0 + 10s + 499ms), 0);
  EXPECT_EQ(Shown(rate, "http://fresh", 10, t0 + 10s + 500ms), 1);
}

}  // namespace
