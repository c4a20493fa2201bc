#pragma once

class QString;
class QWidget;

// Sets a top-level window's caption to `title`, the empty text included (Qt
// alone would show the application's name for an empty one), shortened as
// window/caption_text.h says.
void SetCaption(QWidget* window, const QString& title);

// One per platform (window/caption_*.cpp): an empty caption where Qt would
// have shown the application's name.
void ClearX11Caption(QWidget* window);
void ClearWaylandCaption(QWidget* window);
