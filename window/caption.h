#pragma once

class QString;
class QWidget;

// Sets a top-level window's caption to exactly `text`, the empty text
// included (Qt alone would show the application's name for an empty one).
void SetCaption(QWidget* window, const QString& text);
