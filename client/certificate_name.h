#pragma once
// Whether a server certificate is made out for the host a page was loaded
// from, by its DNS names (subjectAltName), as browsers match them.

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// `host` as an address gives it (a DNS name; not an IP address: those match
// only IP entries). A name matches case-insensitively, a trailing dot left
// out on either side; "*.example.com" stands for exactly one whole label
// ("a.example.com", not "example.com" or "a.b.example.com"), and only where
// at least two labels follow it ("*.com" matches nothing). A "*" inside a
// label ("f*.example.com") matches nothing.
bool CertificateNamesHost(std::string_view host, const std::vector<std::string>& dnsNames);

}  // namespace vantrel
