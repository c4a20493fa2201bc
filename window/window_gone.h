#pragma once

#include <functional>

class QWidget;

// Calls `onGone` once when another program destroys `window`'s native window
// (any X client may): the window has gone from the screen, and the call must
// not go on invisibly. Lives as long as `window`.
void WatchNativeWindowGone(QWidget* window, std::function<void()> onGone);
