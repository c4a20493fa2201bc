#include "app/vantrel_app.h"

int main(int argc, char** argv) {
  CVantrelApp app(argc, argv);
  return app.InitInstance();
}
