/*
 * Compares complete explanation pages with the expected HTML, each built from one ExplanationPage
 * value. The parts appear in a fixed order: heading, paragraphs, an optional link, then an
 * optional details element holding the way on. Texts and link addresses are escaped on the way in.
 */
#include "client/explanation_page.h"

#include <gtest/gtest.h>

namespace {

struct PageCase {
  const char* rule;
  // Filled by position, so reordering the fields of vantrel::ExplanationPage would silently shift
  // texts of the same type into other places.
  vantrel::ExplanationPage page;
  const char* want;
};

class ExplanationPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ExplanationPage, TextsAreEscapedAndTheWayOnIsHidden) {
  const auto& c = GetParam();
  EXPECT_EQ(vantrel::BuildExplanationPage(c.page), c.want) << c.rule;
}

// Parts whose texts and addresses are all empty leave no markup behind, but an empty title still
// gives a title element. The details element has no open attribute, so browsers show it collapsed
// and the proceed link appears only after the reader expands it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplanationPage,
    ::testing::Values(
        PageCase{"no way on: heading and paragraphs only",
                 {"T", "Sign-in to <b>h</b> was cancelled", {"a & b"}, "", "", "", {}, "", ""},
                 "<html><head><meta charset=\"utf-8\"><title>T</title></head><body bgcolor=\"white\">"
                 "<h2>Sign-in to &lt;b&gt;h&lt;/b&gt; was cancelled</h2><p>a &amp; b</p></body></html>"},
        PageCase{"a plain link follows the paragraphs",
                 {"", "H", {"p"}, "Again <now>", "http://h/?a=1&b=\"2\"", "", {}, "", ""},
                 "<html><head><meta charset=\"utf-8\"><title></title></head><body bgcolor=\"white\"><h2>H</h2>"
                 "<p>p</p><p><a id=\"again\" href=\"http://h/?a=1&amp;b=&quot;2&quot;\">Again &lt;now&gt;</a></p>"
                 "</body></html>"},
        PageCase{"a way on sits inside a closed part, its address escaped",
                 {"", "H", {}, "", "", "Details", {"x"}, "Go on", "vantrel-proceed://k/?a=\"1\"&b"},
                 "<html><head><meta charset=\"utf-8\"><title></title></head><body bgcolor=\"white\"><h2>H</h2>"
                 "<details><summary>Details</summary><p>x</p><p><a id=\"proceed\" "
                 "href=\"vantrel-proceed://k/?a=&quot;1&quot;&amp;b\">Go on</a></p></details></body></html>"}));

}  // namespace
