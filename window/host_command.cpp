/*
 * Compares both strings exactly, case included; a match on one alone does nothing.
 */
#include "window/host_command.h"

namespace vantrel {

HostAction DecideHostCommand(const HostCommand& command) {
  if (command.path == kClosePath && command.command == kCloseCommand) return HostAction::Close;
  return HostAction::None;
}

}  // namespace vantrel
