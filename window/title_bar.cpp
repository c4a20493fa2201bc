/*
 * Draws a strip along the window's top with the caption at the left and a close box at the right.
 * The caption follows windowTitleChanged, the close box runs the callback given at construction,
 * and a left press elsewhere asks the platform to move the window. The bar does not follow the
 * window's later resizes itself: its owner has to set its geometry.
 */
#include "window/title_bar.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

namespace {

// Only marks the text for translation; the lookup happens in the constructor.
constexpr const char* kCloseText = QT_TRANSLATE_NOOP("TitleBar", "Close");

}  // namespace

CTitleBar::CTitleBar(QWidget* window, std::function<void()> onClose) : QWidget(window) {
  setObjectName(QStringLiteral("vantrelTitleBar"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  setGeometry(0, 0, window->width(), kHeight);

  m_caption = new QLabel(window->windowTitle(), this);
  // Keeps a title that contains tags from being rendered as rich text.
  m_caption->setTextFormat(Qt::PlainText);
  m_caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A long caption is cut, never widens the window.
  m_caption->setMinimumWidth(0);
  m_caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Presses on the caption move the window, as on the rest of the bar.
  m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);

  m_close = new QToolButton(this);
  m_close->setObjectName(QStringLiteral("vantrelCloseBox"));
  m_close->setAutoRaise(true);
  m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
  m_close->setFocusPolicy(Qt::NoFocus);
  const QString closeText = QCoreApplication::translate("TitleBar", kCloseText);
  m_close->setToolTip(closeText);
  m_close->setAccessibleName(closeText);
  // 26 pixels square: the bar's 30 less the layout's margins of 2 above and below.
  m_close->setFixedSize(kHeight - 4, kHeight - 4);
  connect(m_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 2, 2, 2);
  layout->setSpacing(4);
  layout->addWidget(m_caption, 1);
  layout->addWidget(m_close);

  connect(window, &QWidget::windowTitleChanged, m_caption, &QLabel::setText);
}

void CTitleBar::mousePressEvent(QMouseEvent* e) {
  // The compositor moves the window itself; a client cannot place a Wayland
  // window.
  if (e->button() == Qt::LeftButton && window()->windowHandle() && window()->windowHandle()->startSystemMove()) {
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

bool WindowDrawsOwnTitleBar() {
  // The platform name is tested first, so the compositor is asked only on Wayland.
  return QGuiApplication::platformName() == QLatin1String("wayland") && !WaylandCompositorDrawsFrames();
}
