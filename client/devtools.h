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
inline constexpr const char* kShowDevToolsLabel = "&Show DevTools";
inline constexpr const char* kCloseDevToolsLabel = "Close DevTools";
inline constexpr const char* kDevToolsCaption = "CefDevTools";
