/*
 * Settles a page's requests to capture the screen by one of two routes, fixed at build time. With
 * the source picker, Watch hooks up the page's media requests, OnSourceRequested shows the lists,
 * and OnRequested grants the permission request that follows only if the page is marked in
 * m_chosen. Without the picker, OnRequested puts up a yes-or-no box itself. On both routes
 * m_asking holds the pages whose question is still open, which keeps a page to one dialog at a
 * time.
 */
#include "client/screen_share.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "client/browser_page.h"
#include "client/page_dialogs.h"
#include "client/page_permissions_qt.h"
#include "client/user_activation.h"

Q_LOGGING_CATEGORY(lcShare, "vantrel.share", QtWarningMsg)

namespace {

// The engine offers no picker: the question says what is shared.
constexpr const char* kShareScreenQuestion = QT_TRANSLATE_NOOP("ScreenShare", "Share your entire screen with this call?");
constexpr const char* kShareScreenDetail = QT_TRANSLATE_NOOP("ScreenShare",
    "The page will see everything on the screen, other windows included, until it stops sharing.");
constexpr const char* kShareScreenButton = QT_TRANSLATE_NOOP("ScreenShare", "&Share screen");

QString Tr(const char* text) { return QCoreApplication::translate("ScreenShare", text); }

}  // namespace

CScreenShareQuestion::CScreenShareQuestion(CPageDialogs* dialogs, CUserActivation* activation, QObject* parent)
    : QObject(parent), m_dialogs(dialogs), m_activation(activation) {}

// The value of canBeShared is fixed for the page at this call. Without the picker there is no
// signal to connect and the body is empty, hence the unused markers.
void CScreenShareQuestion::Watch([[maybe_unused]] BrowserPage* page, [[maybe_unused]] bool canBeShared) {
#if VANTREL_HAS_SOURCE_PICKER
  connect(page, &QWebEnginePage::desktopMediaRequested, this,
          [this, page, canBeShared](const QWebEngineDesktopMediaRequest& request) {
            OnSourceRequested(page, request, canBeShared);
          });
#endif
}

#if VANTREL_HAS_SOURCE_PICKER
void CScreenShareQuestion::OnSourceRequested(BrowserPage* page, const QWebEngineDesktopMediaRequest& request,
                                             bool canBeShared) {
  QWidget* window = page->DialogParent();
  // The first reason that applies wins. Consume is tried last, so a request refused on other
  // grounds never gets as far as using the user's action.
  const char* refused = nullptr;
  if (!canBeShared) {
    refused = "the screen cannot be captured on this desktop";
  } else if (m_dialogs->Closing() || !window) {
    refused = "the window is closing";
  } else if (m_asking.count(page)) {
    refused = "the picker is already up";
  } else if (!m_activation->Consume(page)) {
    refused = "no user action came first";
  }
  if (refused) {
    qCDebug(lcShare) << "screen share refused:" << refused;
    request.cancel();
    return;
  }
  // The engine does not say which frame asks: the window's caption, else the
  // page's host.
  auto* picker = new CScreenPicker(request, page->DialogCaption(page->url()), window);
  // Serves only as a key and is not dereferenced, so it stays usable in handlers that run while
  // the page is being destroyed.
  const QObject* key = page;
  m_asking.insert(key);
  // Without this a later page allocated at the same address would inherit the old one's marks.
  connect(page, &QObject::destroyed, this, [this, key] {
    m_asking.erase(key);
    m_chosen.erase(key);
  });
  connect(picker, &QDialog::finished, this, [this, key, picker] {
    m_asking.erase(key);
    // The engine's permission request comes from within the choice.
    m_chosen.insert(key);
    // Answer can run OnRequested before it returns, which is why the mark is set above and not
    // after it. If no source was given, the mark is taken back so that it cannot grant a later
    // request.
    const bool chosen = picker->Answer();
    if (!chosen) m_chosen.erase(key);
    qCDebug(lcShare) << "screen share:" << (chosen ? "source chosen" : "refused by the user or dismissed");
  });
  if (!m_dialogs->Show(picker, page)) {
    // The key has to go here as well, or each later request of this page would be refused as
    // already up.
    m_asking.erase(key);
    request.cancel();
  }
}
#endif

void CScreenShareQuestion::OnRequested(BrowserPage* page, const PagePermission& request) {
#if VANTREL_HAS_SOURCE_PICKER
  // The engine asks for the source first; its permission request follows
  // only once the user has chosen one in the picker.
  if (m_chosen.erase(page) && !m_dialogs->Closing()) {
    // The erase in the condition uses the mark up, so one choice grants one permission request and
    // the next needs a new choice.
    qCDebug(lcShare) << "screen share granted: the user chose the source";
    request.Grant();
  } else {
    qCDebug(lcShare) << "screen share refused: no source was chosen";
    request.Deny();
  }
  return;
#endif
  QWidget* window = page->DialogParent();
  const char* refused = nullptr;
  if (m_dialogs->Closing() || !window) {
    refused = "the window is closing";
  } else if (m_asking.count(page)) {
    refused = "the question is already up";
  } else if (!m_activation->Consume(page)) {
    refused = "no user action came first";
  }
  if (refused) {
    qCDebug(lcShare) << "screen share refused:" << refused;
    request.Deny();
    return;
  }
  // Answered later: the engine waits for the answer, the call goes on meanwhile.
  auto* box = new QMessageBox(QMessageBox::Question, page->DialogCaption(request.Origin()),
                              Tr(kShareScreenQuestion), QMessageBox::NoButton, window);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(Tr(kShareScreenDetail));
  QPushButton* share = box->addButton(Tr(kShareScreenButton), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  // A stray Enter or Escape never shares the screen.
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  // The box may outlast the page. The guarded pointer tells the handler so, while the raw address
  // below still finds the entry in m_asking.
  QPointer<BrowserPage> target(page);
  const QObject* key = page;
  m_asking.insert(key);
  connect(page, &QObject::destroyed, this, [this, key] { m_asking.erase(key); });
  // The request is captured by value, as the handler runs after this method has returned.
  connect(box, &QMessageBox::finished, this, [this, target, key, box, share, request] {
    m_asking.erase(key);
    if (!target) return;
    // Compares the button itself, since the result code of a message box with custom buttons is
    // opaque. A box that finishes while the window is closing counts as a refusal, whichever
    // button was clicked.
    const bool yes = !m_dialogs->Closing() && box->clickedButton() == share;
    qCDebug(lcShare) << "screen share" << (yes ? "granted" : "refused by the user or dismissed");
    if (yes) {
      request.Grant();
    } else {
      request.Deny();
    }
  });
  if (!m_dialogs->Show(box, page)) {
    m_asking.erase(key);
    request.Deny();
  }
}
