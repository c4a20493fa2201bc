#pragma once
// The shell refuses every connection of its own to a shell's debugging server
// (app/debug_port_guard.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "app/debug_port_rule.h"

// A shell whose engine is to listen on `port` makes that known to itself and
// to the other shells, before the engine starts. False when it cannot (the
// name is taken): the shell must then open no debugging server, since it
// could not keep its own pages away from it.
bool HoldDebuggingPortMark(int port);

// Whether a debugging server of this shell or of another shell (of this user
// or root) listens on `port` of this machine. Cheap enough for every request.
bool IsShellDebuggingPort(std::uint16_t port);

// This machine's names (host name, /etc/hosts) and addresses, read once.
struct ThisMachine {
  std::vector<std::string> names;
  std::vector<vantrel::IpAddress> addresses;
  // Both, as proxy bypass rules.
  std::vector<std::string> BypassRules() const;
};
ThisMachine ReadThisMachine();
