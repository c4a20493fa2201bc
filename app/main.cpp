#include "app/signal_relay.h"
#include "app/vantrel_app.h"

int main(int argc, char** argv) {
  // Before anything else: a launcher may end the call at any moment.
  InstallCloseSignals();
  CVantrelApp app(argc, argv);
  return app.InitInstance();
}
