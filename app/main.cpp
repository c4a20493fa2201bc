#include "app/guardian.h"
#include "app/signal_relay.h"
#include "app/vantrel_app.h"

int main(int argc, char** argv) {
  // Before anything else: a launcher may end the call at any moment. The
  // guardian takes the signals from here on and hands them to the shell.
  InstallCloseSignals();
  // Before any thread, Qt or engine code: the guardian is a copy of this
  // process as it is now.
  vantrel::StartGuardian(argc, argv);
  CVantrelApp app(argc, argv);
  return app.InitInstance();
}
