/*
 * Connects the web engine's page callbacks to the rest of the application. Popups, navigation,
 * console messages and file choices go to the client, while script dialogs run through the shared
 * dialog runner. A prompt can also be a bridge call, which the router answers without showing a
 * dialog. The client, router and dialog runner may each be null, and every callback then has a
 * fallback answer.
 */
#include "client/browser_page.h"

#include <QInputDialog>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QWebEngineView>

#include "bridge/fun_routing.h"
#include "client/capture_policy.h"
#include "client/cef_handler.h"
#include "client/dialog_caption.h"
#include "client/file_chooser.h"
#include "client/page_dialogs.h"
#include "window/vantrel_dlg.h"

// Page console output is logged at debug level, so it stays hidden until this category is enabled.
Q_LOGGING_CATEGORY(lcConsole, "vantrel.console", QtWarningMsg)

BrowserPage::BrowserPage(QWebEngineProfile* profile, CCefHandler* client, CCef_FunRouting* router,
                         CPageDialogs* dialogs, QObject* parent)
    : QWebEnginePage(profile, parent), m_client(client), m_router(router), m_dialogs(dialogs) {}

// Null while no view shows the page; the dialogs are then created without a parent.
QWidget* BrowserPage::DialogParent() const {
  QWebEngineView* view = QWebEngineView::forPage(this);
  return view ? view->window() : nullptr;
}

QString BrowserPage::DialogCaption(const QUrl& origin) const {
  // The engine's own caption would carry the page's address, and with it the
  // start page's query: the room and user ids.
  const QWidget* window = DialogParent();
  // Both byte arrays are named locals because the string views passed below point into them and
  // need them alive during the call.
  const QByteArray caption = window ? window->windowTitle().toUtf8() : QByteArray();
  const QByteArray from = origin.toEncoded();
  return QString::fromStdString(vantrel::DialogCaption(
      std::string_view(caption.constData(), static_cast<size_t>(caption.size())),
      std::string_view(from.constData(), static_cast<size_t>(from.size())), CVantrelDlg::kInitialCaption));
}

// A null result tells the engine that no window is opened for the request.
QWebEnginePage* BrowserPage::createWindow(WebWindowType type) {
  return m_client ? m_client->OnBeforePopup(this, type) : nullptr;
}

bool BrowserPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // True from the client stops the navigation here. The last argument is true only for a link
  // clicked in the main frame, so a link inside an iframe arrives as false.
  if (m_client && m_client->OnBeforeBrowse(this, url, type == NavigationTypeLinkClicked && isMainFrame)) return false;
  return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                           int lineNumber, const QString& sourceID) {
  // The client sees each message first; one it takes as a capture report is not logged.
  if (m_client && m_client->OnCaptureReport(this, message)) return;
  qCDebug(lcConsole).noquote() << sourceID + ":" + QString::number(lineNumber) << message;
}

namespace {

QMessageBox* PageMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& msg,
                            QMessageBox::StandardButtons buttons, QWidget* parent) {
  auto* box = new QMessageBox(icon, caption, msg, buttons, parent);
  box->setTextFormat(Qt::PlainText);  // shown as the page wrote it
  // Return is the page's OK on every platform theme: some (GNOME's) put
  // Cancel first and give it the focus.
  box->setDefaultButton(QMessageBox::Ok);
  // The caller deletes the box, though a parent window destroyed earlier takes the box with it.
  // Callers therefore hold it in a QPointer.
  return box;
}

}  // namespace

bool BrowserPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
  // The engine asks here too for a beforeunload prompt; while closing, leave.
  if (!m_dialogs || m_dialogs->Closing()) return true;
  QPointer<QMessageBox> box = PageMessageBox(QMessageBox::Question, DialogCaption(securityOrigin), msg,
                                             QMessageBox::Ok | QMessageBox::Cancel, DialogParent());
  // The order matters: Run may return after the box has been destroyed, so the pointer is tested
  // before the clicked button is read. A failed run or a vanished box counts as Cancel.
  const bool ok = m_dialogs->Run(box, this) && box && box->clickedButton() == box->button(QMessageBox::Ok);
  // Does nothing if the parent has already deleted the box, since the QPointer is null by then.
  delete box.data();
  return ok;
}

void BrowserPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
  if (!m_dialogs || m_dialogs->Closing()) return;
  QPointer<QMessageBox> box = PageMessageBox(QMessageBox::Information, DialogCaption(securityOrigin), msg,
                                             QMessageBox::Ok, DialogParent());
  // The result is ignored because an alert has no answer to give back to the page.
  m_dialogs->Run(box, this);
  delete box.data();
}

bool BrowserPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                   const QString& defaultValue, QString* result) {
  // Tested before the closing check below, so bridge calls are still answered while the dialogs
  // are closing.
  if (CCef_FunRouting::IsPromptCall(msg)) {
    // A bridge call: answered here, never shown. Without a host the page
    // falls back to its other path, which then reports the host unavailable.
    if (!m_router) return false;
    // The engine names the frame's origin; the page's scripts cannot.
    const BridgeCaller caller{this, QString::fromStdString(vantrel::SerializedOrigin(
        securityOrigin.scheme().toStdString(), securityOrigin.host().toStdString(), securityOrigin.port()))};
    *result = QString::fromStdString(m_router->AnswerPrompt(msg, defaultValue, caller));
    // True even when the router refuses the call: the refusal travels in the result as JSON, for
    // example with status 400 for a malformed message.
    return true;
  }
  // False makes the page's prompt() return null, as if the user had cancelled.
  if (!m_dialogs || m_dialogs->Closing()) return false;
  QPointer<QInputDialog> dialog = new QInputDialog(DialogParent());
  dialog->setWindowTitle(DialogCaption(securityOrigin));
  dialog->setLabelText(msg);
  // QInputDialog has no text format setting of its own, so its label is looked up after
  // setLabelText has created it. Plain text keeps markup in the page's message from being
  // rendered.
  for (QLabel* label : dialog->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  dialog->setTextValue(defaultValue);
  const bool ok = m_dialogs->Run(dialog, this) && dialog && dialog->result() == QDialog::Accepted;
  // The dialog is read before it is deleted, and on cancel the result is left untouched.
  if (ok) *result = dialog->textValue();
  delete dialog.data();
  return ok;
}

QStringList BrowserPage::chooseFiles(FileSelectionMode mode, const QStringList&,
                                     const QStringList& acceptedMimeTypes) {
  // An empty list means that no file was chosen.
  if (!m_client || !m_client->FileChooser()) return {};
  return m_client->FileChooser()->Choose(this, DialogParent(), mode, acceptedMimeTypes);
}
