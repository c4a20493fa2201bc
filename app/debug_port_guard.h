#pragma once
// The shell refuses every connection of its own to a shell's debugging server
// (app/debug_port_guard.cpp). A shell whose engine listens on `port` makes
// that known to itself and to the other shells by calling this once, before
// any page loads.
void HoldDebuggingPortMark(int port);
