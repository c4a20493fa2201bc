/*
 * Shrinks the requested size to the usable area first and only then moves the position, since the
 * furthest allowed corner depends on the reduced size.
 */
#include "client/popup_geometry.h"

#include <algorithm>

namespace vantrel {

std::optional<PopupPlacement> FitPopup(const Rect& requested, const Rect& available) {
  if (requested.width <= 0 || requested.height <= 0 || available.width <= 0 || available.height <= 0) {
    return std::nullopt;
  }
  PopupPlacement placement;
  placement.width = std::min(requested.width, available.width);
  placement.height = std::min(requested.height, available.height);
  if (requested.x != 0 || requested.y != 0) {
    // Both bounds hold once the size fits.
    const int x = std::clamp(requested.x, available.x, available.x + available.width - placement.width);
    // With an area 1000 high from y 30, a popup 400 high requested at y 900 lands at 630.
    const int y = std::clamp(requested.y, available.y, available.y + available.height - placement.height);
    placement.position = std::pair{x, y};
  }
  return placement;
}

}  // namespace vantrel
