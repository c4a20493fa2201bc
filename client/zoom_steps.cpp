#include "client/zoom_steps.h"

namespace vantrel {

namespace {
// The engine hands a level back through a logarithm: 1.1 may come back as 1.0999999.
constexpr double kSame = 0.001;
}  // namespace

double NextZoomFactor(double current, ZoomStep step) {
  switch (step) {
    case ZoomStep::Reset:
      return 1.0;
    case ZoomStep::In:
      for (const double factor : kZoomFactors) {
        if (factor > current + kSame) return factor;
      }
      return kZoomFactors.back();
    case ZoomStep::Out:
      for (auto it = kZoomFactors.rbegin(); it != kZoomFactors.rend(); ++it) {
        if (*it < current - kSame) return *it;
      }
      return kZoomFactors.front();
  }
  return 1.0;
}

}  // namespace vantrel
