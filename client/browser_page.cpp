#include "client/browser_page.h"

#include <QLoggingCategory>

#include "bridge/fun_routing.h"
#include "client/cef_handler.h"

Q_LOGGING_CATEGORY(lcConsole, "vantrel.console", QtWarningMsg)

BrowserPage::BrowserPage(QWebEngineProfile* profile, CCefHandler* client, CCef_FunRouting* router,
                         QObject* parent)
    : QWebEnginePage(profile, parent), m_client(client), m_router(router) {}

QWebEnginePage* BrowserPage::createWindow(WebWindowType type) {
  return m_client ? m_client->OnBeforePopup(type) : nullptr;
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                           int lineNumber, const QString& sourceID) {
  qCDebug(lcConsole).noquote() << sourceID + ":" + QString::number(lineNumber) << message;
}

bool BrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
  // The engine asks here too for a beforeunload prompt; while closing, leave.
  if (m_closing) return true;
  return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

void BrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
  if (m_closing) return;
  QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool BrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                   const QString& defaultValue, QString* result) {
  if (CCef_FunRouting::IsPromptCall(msg)) {
    // A bridge call: answered here, never shown. Without a host the page
    // falls back to its other path, which then reports the host unavailable.
    if (!m_router) return false;
    *result = QString::fromStdString(m_router->AnswerPrompt(msg, defaultValue));
    return true;
  }
  if (m_closing) return false;
  return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}
