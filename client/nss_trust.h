#pragma once
// The user's own trust settings for server certificates, in the NSS database
// the engine reads (~/.pki/nssdb). The engine of this version honours a
// certificate trusted there only as an authority ("C,,"); one trusted as a
// server's own certificate ("P,,", the trusted peer flag) it still refuses.

#include <QByteArray>

// True when the DER certificate is in a database the engine has open and is
// marked there as a trusted peer for TLS servers. False when the engine has
// not opened the databases, or the certificate is absent or not so marked.
bool TrustedAsServerCertificate(const QByteArray& der);
