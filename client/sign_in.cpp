#include "client/sign_in.h"

#include <QAuthenticator>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>

#include "client/browser_page.h"
#include "client/explanation_page.h"
#include "client/page_dialogs.h"

namespace {

// The explanation page's link to sign in again: this scheme, then a token.
constexpr const char* kAgainScheme = "vantrel-sign-in";

QString HostOf(const QUrl& url) {
  const QString host = url.host(QUrl::FullyEncoded);
  return url.port() > 0 ? host + QLatin1Char(':') + QString::number(url.port()) : host;
}

QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);  // host and realm are the server's words
  label->setWordWrap(true);
  return label;
}

}  // namespace

CSignInDialog::CSignInDialog(const Question& question, const QString& caption, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  setAccessibleName(tr("Sign in"));
  auto* layout = new QVBoxLayout(this);
  auto* heading = PlainLabel(tr("Sign in"), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  const QString who = question.proxy ? tr("The proxy %1 requires a user name and password.").arg(question.host)
                                     : tr("%1 requires a user name and password.").arg(question.host);
  QString text = who;
  if (!question.realm.isEmpty()) text += QLatin1Char('\n') + tr("It says: \"%1\"").arg(question.realm);
  auto* about = PlainLabel(text, this);
  about->setObjectName(QStringLiteral("sign-in-question"));
  layout->addWidget(about);
  if (question.plainText) {
    layout->addWidget(PlainLabel(tr("Your connection to this site is not private: the password is sent unencrypted."),
                                 this));
  }
  if (question.retry) {
    auto* again = PlainLabel(tr("The user name or password was not accepted. Try again."), this);
    again->setObjectName(QStringLiteral("sign-in-retry"));
    layout->addWidget(again);
  }
  auto* form = new QFormLayout;
  m_user = new QLineEdit(question.user, this);
  m_user->setAccessibleName(tr("User name"));
  m_password = new QLineEdit(this);
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setAccessibleName(tr("Password"));
  form->addRow(tr("&User name:"), m_user);
  form->addRow(tr("&Password:"), m_password);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* signIn = buttons->addButton(tr("&Sign in"), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  signIn->setAccessibleName(tr("Sign in"));
  cancel->setAccessibleName(tr("Cancel"));
  // Enter sends nothing until there is a password to send.
  cancel->setDefault(true);
  connect(m_password, &QLineEdit::textChanged, this, [signIn, cancel](const QString& password) {
    signIn->setDefault(!password.isEmpty());
    cancel->setDefault(password.isEmpty());
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  (question.user.isEmpty() ? m_user : m_password)->setFocus();
}

QString CSignInDialog::User() const { return m_user->text(); }
QString CSignInDialog::Password() const { return m_password->text(); }

void CSignIn::Watch(BrowserPage* page) {
  connect(page, &QWebEnginePage::authenticationRequired, this,
          [this, page](const QUrl& url, QAuthenticator* authenticator) {
            OnAuthenticationRequired(page, url, authenticator, QString());
          });
  connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
          [this, page](const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
            // A proxy without a name would not be one: it names at least itself.
            OnAuthenticationRequired(page, url, authenticator, proxyHost.isEmpty() ? QStringLiteral("?") : proxyHost);
          });
  connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) OnLoadEnd(page, info.url());
  });
  connect(page, &QObject::destroyed, this, [this](QObject* gone) { m_pages.erase(gone); });
}

bool CSignIn::OnBeforeBrowse(BrowserPage* page, const QUrl& url) {
  if (url.scheme() != QLatin1String(kAgainScheme)) return false;
  const auto found = m_pages.find(page);
  if (found == m_pages.end()) return true;
  const auto again = found->second.again.find(url.path().mid(1));
  if (url.host() != QLatin1String("again") || again == found->second.again.end()) return true;
  const QUrl address = again->second;
  found->second.again.clear();
  // Not while the engine is still deciding on this navigation.
  QPointer<BrowserPage> target(page);
  QTimer::singleShot(0, this, [target, address] {
    if (target) target->load(address);
  });
  return true;
}

CSignIn::PageState& CSignIn::StateOf(BrowserPage* page) { return m_pages[page]; }

void CSignIn::OnAuthenticationRequired(BrowserPage* page, const QUrl& url, QAuthenticator* authenticator,
                                       const QString& proxyHost) {
  const bool proxy = !proxyHost.isNull();
  PageState& state = StateOf(page);
  CSignInDialog::Question question;
  question.proxy = proxy;
  question.host = proxy ? proxyHost : HostOf(url);
  question.realm = authenticator->realm();
  // A proxy is asked over plain http whatever the page's scheme.
  question.plainText = proxy || url.scheme() != QLatin1String("https");
  const QString key = QString::number(proxy) + QLatin1Char('\n') + question.host + QLatin1Char('\n') + question.realm;
  // The engine asks again for the same realm only when the answer was refused.
  question.retry = state.answered.contains(key);

  QWidget* window = page->DialogParent();
  bool accepted = false;
  QString user;
  QString password;
  if (window) {
    QPointer<CSignInDialog> dialog(new CSignInDialog(question, page->DialogCaption(url), window));
    // Dismissed (the window closes, the page goes on or goes), it is a cancel.
    accepted = m_dialogs->Run(dialog, page) && dialog && dialog->result() == QDialog::Accepted;
    if (dialog) {
      user = dialog->User();
      password = dialog->Password();
      delete dialog.data();
    }
  }
  // The page may have gone while the question was up.
  const auto still = m_pages.find(page);
  if (!accepted) {
    // A null authenticator cancels; one left as it came would send an empty login.
    *authenticator = QAuthenticator();
    if (still != m_pages.end()) {
      still->second.cancelled = url;
      still->second.cancelledHost = question.host;
      still->second.cancelledProxy = proxy;
    }
    return;
  }
  authenticator->setUser(user);
  authenticator->setPassword(password);
  // Nothing of the answer is kept here: the engine keeps it for the call's
  // profile, which lives in memory only.
  if (still != m_pages.end()) still->second.answered.insert(key);
}

void CSignIn::OnLoadEnd(BrowserPage* page, const QUrl& url) {
  PageState& state = StateOf(page);
  // A load ends after every question of its own has been answered.
  state.answered.clear();
  const bool mainDocument = state.cancelled == url;
  state.cancelled.clear();
  // A cancelled question for an image or a frame leaves the page as it is.
  if (!mainDocument) return;
  // What the server sends with its refusal is not the page the user asked
  // for: the page says what happened instead.
  vantrel::ExplanationPage explanation;
  explanation.title = tr("Sign-in cancelled").toStdString();
  explanation.heading = (state.cancelledProxy ? tr("Sign-in to the proxy %1 was cancelled")
                                              : tr("Sign-in to %1 was cancelled"))
                            .arg(state.cancelledHost)
                            .toStdString();
  explanation.paragraphs.push_back(tr("This page is shown only after signing in with a user name and password.")
                                       .toStdString());
  // The page shown is this text, not the address: a reload would show it
  // again. The link has the shell load the address anew, as if typed.
  const QString token = QString::number(QRandomGenerator::system()->generate64(), 16);
  state.again.clear();
  state.again[token] = url;
  explanation.linkLabel = tr("Sign in again").toStdString();
  explanation.linkUrl = QStringLiteral("%1://again/%2").arg(QLatin1String(kAgainScheme), token).toStdString();
  const std::string html = vantrel::BuildExplanationPage(explanation);
  page->setHtml(QString::fromStdString(html), url);
}
