#include "client/certificate_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* host;
  std::vector<std::string> names;
  bool want;
};

class CertificateName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CertificateName, MatchesAsBrowsersDo) {
  const auto& c = GetParam();
  EXPECT_EQ(vantrel::CertificateNamesHost(c.host, c.names), c.want) << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateName,
    ::testing::Values(NameCase{"call.example.com", {"call.example.com"}, true},
                      NameCase{"Call.Example.COM.", {"call.example.com"}, true},
                      NameCase{"call.example.com", {"other.example", "CALL.example.com."}, true},
                      NameCase{"call.example.com", {"other.example.com"}, false},
                      NameCase{"call.example.com", {}, false},
                      NameCase{"a.example.com", {"*.example.com"}, true},
                      NameCase{"example.com", {"*.example.com"}, false},
                      NameCase{"a.b.example.com", {"*.example.com"}, false},
                      NameCase{"example.com", {"*.com"}, false},
                      NameCase{"foo.example.com", {"f*.example.com"}, false},
                      NameCase{"a.example.com", {"*.*.com"}, false},
                      NameCase{".example.com", {"*.example.com"}, false},
                      NameCase{"", {""}, false}));

}  // namespace
