#include <gtest/gtest.h>

#include "client/accept_language.h"

using vantrel::AcceptLanguageHeader;

struct LanguageCase { std::vector<std::string> ui; const char* want; };
class AcceptLanguage : public ::testing::TestWithParam<LanguageCase> {};
TEST_P(AcceptLanguage, FormedAsChromiumFormsIt) {
  const auto& c = GetParam();
  EXPECT_EQ(AcceptLanguageHeader(c.ui), c.want);
}
// The lists are what Qt gives as the system's UI languages for the locale
// in the comment.
INSTANTIATE_TEST_SUITE_P(Cases, AcceptLanguage, ::testing::Values(
    // de_DE.UTF-8
    LanguageCase{{"de-DE", "de-Latn-DE", "de"}, "de-DE,de;q=0.9,en;q=0.8"},
    // C, C.UTF-8, POSIX, nothing set
    LanguageCase{{"C"}, "en-US,en;q=0.9"},
    LanguageCase{{}, "en-US,en;q=0.9"},
    LanguageCase{{"POSIX"}, "en-US,en;q=0.9"},
    // en_GB: English is there already
    LanguageCase{{"en-GB", "en-Latn-GB"}, "en-GB,en;q=0.9"},
    // zh_TW: only a script form besides the region
    LanguageCase{{"zh-TW", "zh-Hant-TW"}, "zh-TW,zh;q=0.9,en;q=0.8"},
    // LANGUAGE=fr:de with LANG=de_DE: the user's order, each language's base after its group
    LanguageCase{{"fr", "fr-Latn-FR", "fr-FR", "de", "de-Latn-DE", "de-DE"},
                 "fr,fr-FR;q=0.9,de;q=0.8,de-DE;q=0.7,en;q=0.6"},
    // base language after a group of regions, not between them
    LanguageCase{{"pt-BR", "pt-PT", "en-US"}, "pt-BR,pt-PT;q=0.9,pt;q=0.8,en-US;q=0.7,en;q=0.6"},
    // case, underscores and a numeric region are made right; what is no tag is left out
    LanguageCase{{"ES_419", "de_DE.UTF-8", "x", "sr@latin", "it-it"}, "es-419,es;q=0.9,it-IT;q=0.8,it;q=0.7,en;q=0.6"},
    // weights stop falling at 0.1
    LanguageCase{{"aa", "bb", "cc", "dd", "ee", "ff", "gg", "hh", "ii", "jj", "kk"},
                 "aa,bb;q=0.9,cc;q=0.8,dd;q=0.7,ee;q=0.6,ff;q=0.5,gg;q=0.4,hh;q=0.3,ii;q=0.2,"
                 "jj;q=0.1,kk;q=0.1,en;q=0.1"}));
