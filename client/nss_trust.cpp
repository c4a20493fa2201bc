#include "client/nss_trust.h"

#include <cert.h>
#include <certdb.h>
#include <nss.h>

bool TrustedAsServerCertificate(const QByteArray& der) {
  // The engine shares this process's NSS: its databases, the user's
  // included, are open once it has verified a certificate. Nothing is opened
  // here, so nothing is read that the engine would not read itself.
  if (der.isEmpty() || !NSS_IsInitialized()) return false;
  SECItem item{siBuffer, reinterpret_cast<unsigned char*>(const_cast<char*>(der.constData())),
               static_cast<unsigned int>(der.size())};
  CERTCertificate* cert = CERT_FindCertByDERCert(CERT_GetDefaultCertDB(), &item);
  if (!cert) return false;
  CERTCertTrust trust{};
  const bool trusted = CERT_GetCertTrust(cert, &trust) == SECSuccess && (trust.sslFlags & CERTDB_TRUSTED) != 0 &&
                       (trust.sslFlags & CERTDB_TERMINAL_RECORD) != 0;
  CERT_DestroyCertificate(cert);
  return trusted;
}
