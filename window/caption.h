#pragma once

class QString;
class QWidget;

// Sets a top-level window's caption to `title`, the empty text included (Qt
// alone would show the application's name for an empty one), shortened as
// window/caption_text.h says.
void SetCaption(QWidget* window, const QString& title);
