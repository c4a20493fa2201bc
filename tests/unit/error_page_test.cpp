#include <gtest/gtest.h>

#include "client/error_page.h"

using namespace vantrel;

TEST(ErrorPage, ExactText) {
  EXPECT_EQ(BuildErrorPage("file:///x/video.html", "net::ERR_FILE_NOT_FOUND", -6),
            "<html><body bgcolor=\"white\"><h2>Failed to load URL file:///x/video.html with error "
            "net::ERR_FILE_NOT_FOUND (-6).</h2></body></html>");
}

TEST(ErrorPage, CodeInPlainDecimal) {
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

TEST(ErrorPage, OnlyACancelledLoadShowsNone) {
  EXPECT_FALSE(ShowsErrorPage(-3));
  for (const int code : {-2, -6, -102, -105, -312, 0}) EXPECT_TRUE(ShowsErrorPage(code)) << code;
}
