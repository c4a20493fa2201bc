/*
 * Checks the page shown for a failed load and the choice whether to show one. BuildErrorPage puts
 * URL, error text and code into a sentence, the built-in English one unless a fourth argument
 * gives another, and wraps it in fixed HTML; ShowsErrorPage looks at the code alone. Several tests
 * compare the full page, so changed markup or wording breaks them.
 */
#include <gtest/gtest.h>

#include "client/error_page.h"

using namespace vantrel;

TEST(ErrorPage, ExactText) {
  EXPECT_EQ(BuildErrorPage("file:///x/video.html", "net::ERR_FILE_NOT_FOUND", -6),
            "<html><body bgcolor=\"white\"><h2>Failed to load URL file:///x/video.html with error "
            "net::ERR_FILE_NOT_FOUND (-6).</h2></body></html>");
}

TEST(ErrorPage, CodeInPlainDecimal) {
  // The smallest int is written as a subtraction because 2147483648 does not fit an int.
  for (const auto& [code, text] : std::initializer_list<std::pair<int, const char*>>{
           {-105, "(-105)"}, {0, "(0)"}, {9, "(9)"}, {-2147483647 - 1, "(-2147483648)"}}) {
    EXPECT_NE(BuildErrorPage("u", "e", code).find(text), std::string::npos) << code;
  }
}

TEST(ErrorPage, UrlAndErrorTextAreNotReadAsMarkup) {
  EXPECT_EQ(HtmlEscape(R"(<script>alert("x&y")</script>)"),
            "&lt;script&gt;alert(&quot;x&amp;y&quot;)&lt;/script&gt;");
  EXPECT_EQ(HtmlEscape("it's \xC3\xA9 plain"), "it's \xC3\xA9 plain");
  EXPECT_EQ(BuildErrorPage("http://h/?a=<b>", "e&\"", -2),
            "<html><body bgcolor=\"white\"><h2>Failed to load URL http://h/?a=&lt;b&gt; with error "
            "e&amp;&quot; (-2).</h2></body></html>");
}

// A translated sentence: its places are filled once, in its own order, and
// nothing filled in is read as a place or as markup.
struct SentenceCase { const char* sentence; const char* url; const char* want; };
class TranslatedErrorPage : public ::testing::TestWithParam<SentenceCase> {};
TEST_P(TranslatedErrorPage, PlacesFilledOnceAndEscaped) {
  const auto& c = GetParam();
  EXPECT_EQ(BuildErrorPage(c.url, "net::ERR_X", -7, c.sentence),
            std::string("<html><body bgcolor=\"white\"><h2>") + c.want + "</h2></body></html>")
      << c.sentence;
}
// In "100% %4 %%1 %" the first percent of "%%1" stays and the "%1" after it becomes "u", so
// doubling a percent sign is no escape. The URL with "%2F", "%31" and "%3" would come out altered
// if filled text were scanned again.
INSTANTIATE_TEST_SUITE_P(Cases, TranslatedErrorPage, ::testing::Values(
    SentenceCase{"Laden von %1 mit Fehler %2 (%3) fehlgeschlagen.", "http://h/",
                 "Laden von http://h/ mit Fehler net::ERR_X (-7) fehlgeschlagen."},
    SentenceCase{"(%3) %2: %1", "u", "(-7) net::ERR_X: u"},
    SentenceCase{"%1", "http://h/a%2Fb%31?%3", "http://h/a%2Fb%31?%3"},
    SentenceCase{"100% %4 %%1 %", "u", "100% %4 %u %"},
    SentenceCase{"\"<b>\" %1", "<i>", "&quot;&lt;b&gt;&quot; &lt;i&gt;"}));

TEST(ErrorPage, OnlyACancelledLoadShowsNone) {
  EXPECT_FALSE(ShowsErrorPage(-3));
  for (const int code : {-2, -6, -102, -105, -312, 0}) EXPECT_TRUE(ShowsErrorPage(code)) << code;
}
