#include "client/page_dialogs.h"

#include <QDialog>
#include <QEventLoop>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

CPageDialogs::CPageDialogs(QObject* parent) : QObject(parent) {}

void CPageDialogs::Track(QDialog* dialog, QWebEnginePage* page) {
  m_open.removeAll(nullptr);
  m_open.append(dialog);
  // Not modal as Qt has it: a modal dialog holds back every event of the
  // window behind it, the close box's request included. The engine keeps the
  // page's input away while one of its dialogs waits for an answer.
  dialog->setWindowModality(Qt::NonModal);
  if (!page) return;
  // The page that asked has gone on: its dialog goes with it.
  connect(page, &QWebEnginePage::loadingChanged, dialog, [dialog](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) dialog->reject();
  });
  const QUrl shown = page->url().adjusted(QUrl::RemoveFragment);
  connect(page, &QWebEnginePage::urlChanged, dialog, [dialog, shown](const QUrl& url) {
    if (url.adjusted(QUrl::RemoveFragment) != shown) dialog->reject();
  });
  connect(page, &QObject::destroyed, dialog, &QDialog::reject);
}

bool CPageDialogs::Run(QDialog* dialog, QWebEnginePage* page) {
  if (m_closing) return false;
  QPointer<QDialog> alive(dialog);
  Track(dialog, page);
  QEventLoop loop;
  bool answered = false;
  connect(dialog, &QDialog::finished, &loop, [this, &loop, &answered] {
    answered = !m_closing;
    loop.quit();
  });
  connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
  dialog->show();
  // Answered in a loop of its own: the engine waits for the answer before
  // the page's script goes on. Posted events (a close request, a signal)
  // are still handled meanwhile, and CancelDialogs() ends this loop.
  loop.exec(QEventLoop::DialogExec);
  return answered && alive;
}

bool CPageDialogs::Show(QDialog* dialog, QWebEnginePage* page) {
  if (m_closing) {
    delete dialog;
    return false;
  }
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Track(dialog, page);
  dialog->show();
  return true;
}

void CPageDialogs::CancelDialogs() {
  m_closing = true;
  // Newest first: a dialog's loop can end only once those run inside it have.
  const QList<QPointer<QDialog>> open = std::exchange(m_open, {});
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (*it) (*it)->reject();
  }
}

int CPageDialogs::OpenCount() const {
  int n = 0;
  for (const auto& dialog : m_open) n += dialog && dialog->isVisible() ? 1 : 0;
  return n;
}
