#include "window/exit_event.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>

namespace vantrel {

ExitEventResult SignalExitEvent(std::string_view userId) {
  const auto name = ExitEventName(userId);
  if (!name) return ExitEventResult::InvalidName;
  // No O_CREAT: an event nobody waits on must not be left behind.
  sem_t* event = sem_open(name->c_str(), 0);
  if (event == SEM_FAILED) {
    return errno == ENOENT ? ExitEventResult::NoSuchEvent : ExitEventResult::Failed;
  }
  const bool posted = sem_post(event) == 0;
  sem_close(event);
  return posted ? ExitEventResult::Signalled : ExitEventResult::Failed;
}

}  // namespace vantrel
