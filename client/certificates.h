#pragma once
// Certificates the engine refuses for a page. A certificate the user trusts
// as a server's own in the NSS database is taken. Any other refusal of the
// main document leaves an explanation in place of the page: what is wrong,
// for which host, and that the call's media would go to that server, with a
// way on for this call only that takes two deliberate steps (open the
// details, then the link). Taken certificates are kept in memory and go with
// the call.

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <map>

class QWebEngineCertificateError;
class BrowserPage;

class CCertificates : public QObject {
  Q_OBJECT
 public:
  explicit CCertificates(QObject* parent);

  void Watch(BrowserPage* page);

  // True when `url` is of the explanation page's scheme (then nothing may
  // load it). Where it is a way on that the user took (`byUser`), the
  // certificate refused there is taken for this call and the page loads its
  // address again.
  bool OnBeforeBrowse(BrowserPage* page, const QUrl& url, bool byUser);

 private:
  struct Refusal {
    QUrl url;
    QString host;            // host[:port]
    QByteArray fingerprint;  // SHA-256 of the server's certificate
    int type = 0;
    QString description;
    bool namesHost = true;   // the certificate is made out for the host
  };

  void OnCertificateError(BrowserPage* page, QWebEngineCertificateError error);
  void OnLoadEnd(BrowserPage* page, const QUrl& url);
  void ShowExplanation(BrowserPage* page, const Refusal& refusal);

  std::map<const QObject*, Refusal> m_refused;   // the last refusal in each page
  std::map<QString, Refusal> m_waysOn;           // offered, by their token
  QSet<QByteArray> m_taken;                      // host and fingerprint, for this call
};
