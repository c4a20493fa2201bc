#pragma once
// The guardian: a small process that outlives the shell and keeps the exit
// event's promise when the shell cannot (SIGKILL, the out-of-memory killer, a
// crash, a platform plugin that ends the process without exit()). Plain
// POSIX, no Qt and no engine code run in it.
//
// The process the launcher starts becomes the guardian; the shell runs in its
// only child. The guardian hands the close signals (SIGTERM, SIGINT, SIGHUP)
// on to the shell, is the subreaper of everything below it, and when the
// shell has gone: signals the event unless the shell did, ends and reaps what
// is left of the engine's helpers, and exits as the shell did (its status, or
// its signal). A shell that signalled the event but is still there 3 s later
// is killed with its tree. The event is signalled by one of them only: both
// take it through one word of memory they share.

namespace vantrel {

// At the start of main, before any thread, Qt or engine code. Returns in the
// shell; the guardian never returns. When no guardian can be made the shell
// runs unguarded (with one line on stderr).
void StartGuardian(int argc, char** argv);

// The shell's side of the hand-over. Armed once the window may run: from then
// on the event is owed. True when the shell took the event (it signals it
// then); false when it was taken already.
void ArmEventHandover();
bool TakeEventForShell();
// Tells the guardian that the shell has signalled; its 3 s begin.
void TellGuardianSignalled();

}  // namespace vantrel
