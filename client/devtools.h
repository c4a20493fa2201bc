#pragma once
// The developer tools window and its client.

#include <QWebEnginePage>

// The page of the developer tools: it reports nothing to the shell (its
// title, loading and closing leave the main window alone) and lives in a
// profile of its own, so it never gets the bridge or the error page.
class CCefDevToolsClient : public QWebEnginePage {
  Q_OBJECT
 public:
  CCefDevToolsClient(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
};

// Context-menu entries added after the engine's own.
inline constexpr int kShowDevToolsCommand = 1;
inline constexpr int kCloseDevToolsCommand = 2;
// English as the page's users and tools know them; translated in kDevToolsContext.
inline constexpr const char* kDevToolsContext = "DevTools";
inline constexpr const char* kShowDevToolsLabel = QT_TRANSLATE_NOOP("DevTools", "&Show DevTools");
inline constexpr const char* kCloseDevToolsLabel = QT_TRANSLATE_NOOP("DevTools", "Close DevTools");
inline constexpr const char* kDevToolsCaption = QT_TRANSLATE_NOOP("DevTools", "CefDevTools");
