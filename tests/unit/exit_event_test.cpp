/*
 * Checks how a user id becomes the name of a POSIX semaphore and how that semaphore is posted.
 * ExitEventName either prefixes a slash or refuses the id; SignalExitEvent reports a refused id, a
 * missing event and a successful post as different results.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include "window/exit_event.h"

using namespace vantrel;

TEST(ExitEventName, SlashAndTheUserIdAsItIs) {
  EXPECT_EQ(ExitEventName("7"), "/7");
  EXPECT_EQ(ExitEventName("user \"x\"#%&\xC3\xA9"), "/user \"x\"#%&\xC3\xA9");
  // Linux keeps a named semaphore as a file called "sem." plus the name, so 251 bytes and that
  // prefix reach the 255-byte file name limit.
  EXPECT_EQ(ExitEventName(std::string(251, 'u')), "/" + std::string(251, 'u'));
}

TEST(ExitEventName, IdsThatCannotNameAnEvent) {
  EXPECT_EQ(ExitEventName(""), std::nullopt);
  EXPECT_EQ(ExitEventName("a/b"), std::nullopt);
  EXPECT_EQ(ExitEventName("/"), std::nullopt);
  // Passed on as a C string, this id would end at the NUL and name the event "/a" instead.
  EXPECT_EQ(ExitEventName(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(ExitEventName(std::string(252, 'u')), std::nullopt);
}

class ExitEventSignal : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time off each other's semaphore.
  std::string id = "vantrel-unit-" + std::to_string(getpid());
  std::string name = "/" + id;
  void TearDown() override { sem_unlink(name.c_str()); }
};

TEST_F(ExitEventSignal, PostsAnExistingEventOnce) {
  // O_EXCL makes a leftover semaphore fail the test, so the count surely starts at 0 and a final 1
  // means exactly one post.
  sem_t* event = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
  ASSERT_NE(event, SEM_FAILED);
  EXPECT_EQ(SignalExitEvent(id), ExitEventResult::Signalled);
  int value = -1;
  sem_getvalue(event, &value);
  EXPECT_EQ(value, 1);
  sem_close(event);
}

TEST_F(ExitEventSignal, NeverCreatesOne) {
  EXPECT_EQ(SignalExitEvent(id), ExitEventResult::NoSuchEvent);
  // Without O_CREAT this opens only an existing semaphore, so failure shows that the call above
  // left none behind.
  EXPECT_EQ(sem_open(name.c_str(), 0), SEM_FAILED);
}

TEST_F(ExitEventSignal, UnnameableIdSignalsNothing) {
  EXPECT_EQ(SignalExitEvent(""), ExitEventResult::InvalidName);
  EXPECT_EQ(SignalExitEvent("../x"), ExitEventResult::InvalidName);
  EXPECT_EQ(SignalExitEvent(std::string(10000, 'u')), ExitEventResult::InvalidName);
}
