/*
 * Looks through the application's native xcb events for the destruction of one widget's window,
 * then fires a callback that is spent on first use. The widget owns the filter as its QObject
 * parent.
 */
#include "window/window_gone.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

// Qt selects StructureNotify on its top-level windows, so the server tells the
// window's own connection when any client destroys it; Qt itself ignores that.
class NativeWindowGoneFilter : public QObject, public QAbstractNativeEventFilter {
 public:
  NativeWindowGoneFilter(QWidget* window, std::function<void()> onGone)
      : QObject(window), m_window(window), m_onGone(std::move(onGone)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~NativeWindowGoneFilter() override {
    // If the widget outlives the application object, there is nothing left to unregister from.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t" || !m_window || !m_onGone) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    // internalWinId() does not create a native window as winId() would; it yields 0 when there is
    // none.
    const WId id = m_window->internalWinId();
    if (id == 0 || destroyed->window != static_cast<xcb_window_t>(id)) return false;
    // Emptied before the call, so events handled inside the callback cannot fire it again.
    std::exchange(m_onGone, nullptr)();
    return false;
  }

 private:
  QPointer<QWidget> m_window;
  std::function<void()> m_onGone;
};

}  // namespace

void WatchNativeWindowGone(QWidget* window, std::function<void()> onGone) {
  new NativeWindowGoneFilter(window, std::move(onGone));
}
