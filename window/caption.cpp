/*
 * Cuts the title to the caption's limit and hands it to Qt. Only when the cut text is empty does a
 * per-platform call follow, after setWindowTitle, to replace what Qt put there.
 */
#include "window/caption.h"

#include <QGuiApplication>
#include <QWidget>

#include "window/caption_text.h"

void SetCaption(QWidget* window, const QString& title) {
  const auto shown = vantrel::CaptionLength(
      std::u16string_view(reinterpret_cast<const char16_t*>(title.utf16()), static_cast<std::size_t>(title.size())));
  const QString text = title.left(static_cast<qsizetype>(shown));
  window->setWindowTitle(text);
  if (!text.isEmpty()) return;
  // Qt shows the application's name for an empty title, on either platform.
  if (QGuiApplication::platformName() == QLatin1String("wayland")) {
    ClearWaylandCaption(window);
  } else {
    ClearX11Caption(window);
  }
}
