#pragma once
// Where a popup window goes and how large it is, from what the page asked for.

#include <optional>
#include <utility>

namespace vantrel {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

struct PopupPlacement {
  int width = 0;
  int height = 0;
  // Empty: the page named no position, so the window manager places it.
  std::optional<std::pair<int, int>> position;
  bool operator==(const PopupPlacement&) const = default;
};

// `requested` is the window the page asked for (window.open's features, or a
// popup's resizeTo/moveTo), `available` the usable area of its screen. The
// size is kept within that area, and a position so that the whole window is
// on it. The engine reports the origin (0, 0) when the page named no
// position. Nothing for an empty request.
std::optional<PopupPlacement> FitPopup(const Rect& requested, const Rect& available);

}  // namespace vantrel
