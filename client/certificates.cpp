/*
 * Decides what becomes of a page whose certificate the engine refuses. Watch connects the page's
 * signals; OnCertificateError either accepts at once or rejects and keeps the refusal under that
 * page. The load failure that follows takes the refusal out again and, if it is for the same
 * address, puts an explanation in the page. Its link carries a token, which OnBeforeBrowse looks
 * up to record the certificate as taken and to load the address again. That load can raise the
 * same error, which is then accepted from the record.
 */
#include "client/certificates.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>

#include "client/browser_page.h"
#include "client/certificate_name.h"
#include "client/explanation_page.h"
#include "client/nss_trust.h"

namespace {

// The explanation page's way on: this scheme and host, then a token made for
// that one page.
constexpr const char* kWayOnScheme = "vantrel-certificate";
constexpr const char* kWayOnHost = "proceed";

QString HostOf(const QUrl& url) {
  const QString host = url.host(QUrl::FullyEncoded);
  return url.port() > 0 ? host + QLatin1Char(':') + QString::number(url.port()) : host;
}

// What the engine checks besides the signer, which a trusted server
// certificate does not change: that it is in date and names the host.
bool InDate(const QSslCertificate& cert) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  return cert.effectiveDate() <= now && now <= cert.expiryDate();
}

// An IP address is compared with the IP entries alone and never falls through to the DNS names.
// Both sides are parsed, so two spellings of one IPv6 address are equal.
bool NamesHost(const QSslCertificate& cert, const QString& host) {
  const auto names = cert.subjectAlternativeNames();
  const QHostAddress address(host);
  if (!address.isNull()) {
    for (const QString& entry : names.values(QSsl::IpAddressEntry)) {
      if (QHostAddress(entry) == address) return true;
    }
    return false;
  }
  std::vector<std::string> dns;
  for (const QString& entry : names.values(QSsl::DnsEntry)) dns.push_back(entry.toStdString());
  return vantrel::CertificateNamesHost(host.toStdString(), dns);
}

// Ties an acceptance to both parts: another certificate on the same host, or the same certificate
// on another host, is a new question. The line break keeps the two parts apart.
QByteArray Key(const QString& host, const QByteArray& fingerprint) { return host.toUtf8() + '\n' + fingerprint; }

}  // namespace

CCertificates::CCertificates(QObject* parent) : QObject(parent) {}

// Call once for a page, since a second call would connect every handler again.
void CCertificates::Watch(BrowserPage* page) {
  connect(page, &QWebEnginePage::certificateError, this,
          [this, page](const QWebEngineCertificateError& error) { OnCertificateError(page, error); });
  connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) OnLoadEnd(page, info.url());
  });
  // Entries are keyed by the page's address in memory, so one left behind could be taken for that
  // of a later page created at the same place.
  connect(page, &QObject::destroyed, this, [this](QObject* gone) { m_refused.erase(gone); });
}

void CCertificates::OnCertificateError(BrowserPage* page, QWebEngineCertificateError error) {
  const QList<QSslCertificate> chain = error.certificateChain();
  // The first certificate of the chain is the server's own. With an empty chain der stays empty,
  // which rules out both acceptances below and a way on.
  const QByteArray der = chain.isEmpty() ? QByteArray() : chain.first().toDer();
  Refusal refusal;
  refusal.url = error.url();
  refusal.host = HostOf(error.url());
  refusal.fingerprint = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
  refusal.type = error.type();
  refusal.description = error.description();
  refusal.namesHost = chain.isEmpty() || NamesHost(chain.first(), error.url().host());
  if (!der.isEmpty()) {
    // This comes before the other checks, so a certificate the user went on with passes even when
    // it is expired or names another host.
    if (m_taken.contains(Key(refusal.host, refusal.fingerprint))) {
      error.acceptCertificate();
      return;
    }
    // Trust in a server's own certificate covers who signed it, nothing
    // more: a wrong name or an expired one is still refused.
    // The engine names one error even where there are more: the name and the
    // dates are checked here again.
    if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
        InDate(chain.first()) && NamesHost(chain.first(), error.url().host()) && TrustedAsServerCertificate(der)) {
      error.acceptCertificate();
      return;
    }
  }
  error.rejectCertificate();
  // Only the engine may let some errors pass (a pinned or revoked
  // certificate): those get the explanation without a way on.
  if (!error.isOverridable() || der.isEmpty()) refusal.fingerprint.clear();
  // Each page has one entry, so a newer refusal replaces the one before it. It waits here until
  // the failed load is reported.
  m_refused[page] = refusal;
}

void CCertificates::OnLoadEnd(BrowserPage* page, const QUrl& url) {
  const auto refused = m_refused.find(page);
  if (refused == m_refused.end()) return;
  // Copied because the erase below destroys the entry it refers to.
  const Refusal refusal = refused->second;
  m_refused.erase(refused);
  // A refused image or frame leaves the page as it is.
  if (refusal.url != url) return;
  ShowExplanation(page, refusal);
}

void CCertificates::ShowExplanation(BrowserPage* page, const Refusal& refusal) {
  vantrel::ExplanationPage explanation;
  explanation.title = tr("Connection not private").toStdString();
  explanation.heading = tr("Your connection to %1 is not private").arg(refusal.host).toStdString();
  QString what;
  switch (refusal.type) {
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
      what = tr("The server's certificate is not signed by an authority this computer trusts (it may be "
                "self-signed), so nothing shows that this server is %1.")
                 .arg(refusal.host);
      break;
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
      what = tr("The server's certificate is made out for another name than %1.").arg(refusal.host);
      break;
    case QWebEngineCertificateError::CertificateDateInvalid:
      what = tr("The server's certificate for %1 has expired or is not valid yet.").arg(refusal.host);
      break;
    default:
      what = tr("The server's certificate for %1 cannot be trusted.").arg(refusal.host);
      break;
  }
  explanation.paragraphs.push_back(what.toStdString());
  // The engine may have reported only an expired date or an unknown signer while the name is wrong
  // too. Where the name was the reported error, the switch has already said so.
  if (!refusal.namesHost && refusal.type != QWebEngineCertificateError::CertificateCommonNameInvalid) {
    explanation.paragraphs.push_back(
        tr("The server's certificate is made out for another name than %1.").arg(refusal.host).toStdString());
  }
  explanation.paragraphs.push_back(
      tr("Someone may be posing as this server. If you go on, the call's camera, microphone and screen "
         "would be sent to it, with what you type.")
          .toStdString());
  explanation.paragraphs.push_back(
      (tr("Error: %1").arg(refusal.description.isEmpty() ? QString::number(refusal.type) : refusal.description))
          .toStdString());
  // OnCertificateError clears the fingerprint where going on is not allowed, so an empty one
  // leaves out the details and the link.
  if (!refusal.fingerprint.isEmpty()) {
    // Two 64-bit random numbers in hexadecimal, at most 32 digits. The link holds only this token;
    // the host and fingerprint stay in m_waysOn.
    const QString token = QString::fromLatin1(QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                                              QByteArray::number(QRandomGenerator::system()->generate64(), 16));
    m_waysOn[token] = refusal;
    explanation.moreLabel = tr("Details").toStdString();
    explanation.moreParagraphs.push_back(
        tr("Go on only if you know that this server uses this certificate, for example a test server of "
           "your own. It is taken for this call only.")
            .toStdString());
    explanation.actionLabel = tr("Go on to %1 (unsafe)").arg(refusal.host).toStdString();
    explanation.actionUrl = QStringLiteral("%1://%2/%3")
                                .arg(QString::fromLatin1(kWayOnScheme), QString::fromLatin1(kWayOnHost), token)
                                .toStdString();
  }
  page->setHtml(QString::fromStdString(vantrel::BuildExplanationPage(explanation)), refusal.url);
}

bool CCertificates::OnBeforeBrowse(BrowserPage* page, const QUrl& url, bool byUser) {
  if (url.scheme() != QLatin1String(kWayOnScheme)) return false;
  // The path is "/" followed by the token, so mid(1) drops the slash before the lookup.
  const auto wayOn = m_waysOn.find(url.path().mid(1));
  // Returning true keeps the engine from loading the link. A navigation the user did not start
  // leaves the token in place for a later click.
  if (!byUser || url.host() != QLatin1String(kWayOnHost) || wayOn == m_waysOn.end()) return true;
  const Refusal refusal = wayOn->second;
  // A token works once; the refusal was copied above because this destroys it.
  m_waysOn.erase(wayOn);
  // Must be recorded before the address is loaded again, or the same error would bring the
  // explanation back.
  m_taken.insert(Key(refusal.host, refusal.fingerprint));
  // Not while the engine is still deciding on this navigation.
  QPointer<BrowserPage> target(page);
  const QUrl address = refusal.url;
  QTimer::singleShot(0, this, [target, address] {
    // The page may be deleted before the timer fires; the pointer is then null and nothing is
    // loaded.
    if (target) target->load(address);
  });
  return true;
}
