#pragma once
// Sign-in for pages behind HTTP authentication or a proxy that wants a login.
// The engine asks once per challenge and waits for the answer; without one it
// would try an empty user name and password again and again. Every question
// is put to the user, a wrong answer is asked again, and a cancelled one
// leaves the page on a page that says so.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <map>

class QAuthenticator;
class QLabel;
class QLineEdit;
class QPushButton;
class BrowserPage;
class CPageDialogs;

// The question itself: who asks (host, realm, a proxy or the site) and a user
// name and password. Cancel is the default until a password has been typed,
// so a stray Enter sends nothing.
class CSignInDialog : public QDialog {
  Q_OBJECT
 public:
  struct Question {
    QString host;     // host[:port] of the site, or of the proxy
    QString realm;    // as the server names it; may be empty
    bool proxy = false;
    bool plainText = false;  // the password would cross the network unencrypted
    bool retry = false;      // the previous answer was not accepted
    QString user;            // filled in on a retry
  };

  CSignInDialog(const Question& question, const QString& caption, QWidget* parent);

  QString User() const;
  QString Password() const;

 private:
  QLineEdit* m_user;
  QLineEdit* m_password;
};

// The questions of the pages; the dialogs belong to the page dialogs' owner,
// which cancels them when the window starts to close.
class CSignIn : public QObject {
  Q_OBJECT
 public:
  CSignIn(CPageDialogs* dialogs, QObject* parent) : QObject(parent), m_dialogs(dialogs) {}

  // Connects the page's two questions.
  void Watch(BrowserPage* page);

  // True when `url` is of the scheme of the link "Sign in again" (nothing may
  // load it); the page then loads the address it was shown for anew.
  bool OnBeforeBrowse(BrowserPage* page, const QUrl& url);

 private:
  void OnAuthenticationRequired(BrowserPage* page, const QUrl& url, QAuthenticator* authenticator,
                                const QString& proxyHost);
  void OnLoadEnd(BrowserPage* page, const QUrl& url);

  struct PageState {
    QSet<QString> answered;  // questions answered during the current load
    QUrl cancelled;          // the address whose question was cancelled last
    std::map<QString, QUrl> again;  // the explanation's link, by its token
    QString cancelledHost;
    bool cancelledProxy = false;
  };
  PageState& StateOf(BrowserPage* page);

  CPageDialogs* m_dialogs;
  std::map<const QObject*, PageState> m_pages;
};
