#pragma once
// Chooses how the window is drawn from what this machine's OpenGL reports.
// Needs the QApplication (the platform's OpenGL is known only then), and must
// run before the engine's context and the first view exist: the scene graph
// backend is fixed once the first one starts, and the engine decides from it
// whether Chromium gets OpenGL at all.

#include "app/render_path.h"

vantrel::RenderChoice ChooseRenderPathForThisMachine();
