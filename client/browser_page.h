#pragma once

#include <QPointer>
#include <QWebEnginePage>

class CCefHandler;
class CCef_FunRouting;
class CPageDialogs;

// Engine policy for every page the shell shows: popups go through the client,
// the page's console stays out of the shell's output, and the page's dialogs
// are captioned by its window and run by their owner (client/page_dialogs.h),
// so that none can hold the shell open.
class BrowserPage : public QWebEnginePage {
  Q_OBJECT
 public:
  BrowserPage(QWebEngineProfile* profile, CCefHandler* client, CCef_FunRouting* router, CPageDialogs* dialogs,
              QObject* parent);

  // The top-level window the page is shown in; null when it has none.
  QWidget* DialogParent() const;
  // The caption of a dialog raised for `origin` in this page.
  QString DialogCaption(const QUrl& origin) const;

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceID) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;

 private:
  CCefHandler* m_client;
  QPointer<CCef_FunRouting> m_router;
  QPointer<CPageDialogs> m_dialogs;
};
