#pragma once

#include <QPointer>
#include <QWebEnginePage>

class CCefHandler;
class CCef_FunRouting;

// Engine policy for every page the shell shows: popups go through the client,
// the page's console stays out of the shell's output, and while the shell
// closes no page may hold it open with a prompt.
class BrowserPage : public QWebEnginePage {
  Q_OBJECT
 public:
  BrowserPage(QWebEngineProfile* profile, CCefHandler* client, CCef_FunRouting* router, QObject* parent);
  void SetClosing() { m_closing = true; }

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceID) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;

 private:
  CCefHandler* m_client;
  QPointer<CCef_FunRouting> m_router;
  bool m_closing = false;
};
