/*
 * Compares a host with a certificate's DNS names, both brought to one canonical form first, and
 * stops at the first name that matches exactly or through a leading wildcard label.
 */
#include "client/certificate_name.h"

#include <algorithm>
#include <cctype>

namespace vantrel {

namespace {

std::string Canonical(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool Matches(const std::string& host, const std::string& pattern) {
  if (pattern.empty() || host.empty()) return false;
  if (!pattern.starts_with("*.")) return pattern.find('*') == std::string::npos && pattern == host;
  // For "*.example.com" this is "example.com"; "*.com" leaves "com", which has no dot and is
  // refused.
  const std::string_view rest = std::string_view(pattern).substr(2);
  if (rest.find('*') != std::string_view::npos || rest.find('.') == std::string_view::npos) return false;
  const auto dot = host.find('.');
  if (dot == 0 || dot == std::string::npos) return false;
  // Only the first label is cut off: "a.b.example.com" leaves "b.example.com", which differs from
  // "example.com".
  return std::string_view(host).substr(dot + 1) == rest;
}

}  // namespace

bool CertificateNamesHost(std::string_view host, const std::vector<std::string>& dnsNames) {
  const std::string wanted = Canonical(host);
  return std::any_of(dnsNames.begin(), dnsNames.end(),
                     [&](const std::string& name) { return Matches(wanted, Canonical(name)); });
}

}  // namespace vantrel
