/*
 * Pins the start page's URL byte for byte, from the executable's path to the last query value.
 * BuildStartAddress is checked as a whole; ExecutableDirectory, FileUrlFromPath and
 * EncodeQueryValue are checked on their own, since a path and a query value escape different
 * bytes. The query values run as one parameterised test over a table of inputs and their exact
 * encoded forms.
 */
#include <gtest/gtest.h>

#include "window/start_page.h"

using namespace vantrel;

TEST(StartAddress, PageBesideTheExecutableWithTheIdsInItsQuery) {
  EXPECT_EQ(BuildStartAddress("/opt/vantrel/bin/vantrel", "42", "7", "5820371946qtmwrzk"),
            "file:///opt/vantrel/bin/Multi-partyVideo/video.html"
            "?convId=42&userId=7&appId=5820371946qtmwrzk");
}

TEST(StartAddress, ExecutableWithoutFolderKeepsItsWholeText) {
  EXPECT_EQ(ExecutableDirectory("vantrel"), "vantrel");
  // The text before the last slash is empty here, whereas a name with no slash comes back whole.
  EXPECT_EQ(ExecutableDirectory("/vantrel"), "");
  EXPECT_EQ(ExecutableDirectory("/a/b/vantrel"), "/a/b");
}

TEST(StartAddress, PathBytesThatReadAsUrlSyntaxAreEscaped) {
  // '#' and '?' would end the path and '%' would start an escape, so they are encoded; '&' and '+'
  // stay literal here, unlike in a query value.
  EXPECT_EQ(FileUrlFromPath("/tmp/a b/#1/%2/?/\\/\xC3\xA9/x&y=z+@:"),
            "file:///tmp/a%20b/%231/%252/%3F/%5C/%C3%A9/x&y=z+@:");
}

struct QueryCase {
  const char* name;
  const char* value;
  const char* encoded;
};

// Shown where a case fails, instead of the struct's raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name << " " << ::testing::PrintToString(std::string(c.value)); }

class QueryValue : public ::testing::TestWithParam<QueryCase> {};

// URLSearchParams splits on '&', reads '+' as a blank and decodes %XX; the
// engine cuts the URL at '#' and drops tabs and newlines. Those must travel
// escaped for the page to read back what the launcher passed.
TEST_P(QueryValue, ReadsBackAsTheLauncherPassedIt) {
  // Compares encoded text without decoding it, so the table must hold the right escapes: "%41" has
  // to become "%2541", or the page would read it as "A".
  EXPECT_EQ(EncodeQueryValue(GetParam().value), GetParam().encoded);
}

// The case names become test name suffixes, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, QueryValue,
                         ::testing::Values(QueryCase{"Digits", "42", "42"},
                                           QueryCase{"Unreserved", "a-b.c_d~e", "a-b.c_d~e"},
                                           QueryCase{"SubDelimsKept", "a=b/c?d:e@f!$'()*,;", "a=b/c?d:e@f!$'()*,;"},
                                           QueryCase{"Ampersand", "a&b", "a%26b"},
                                           QueryCase{"Plus", "a+b", "a%2Bb"},
                                           QueryCase{"Hash", "a#b", "a%23b"},
                                           QueryCase{"Percent", "100%", "100%25"},
                                           QueryCase{"PercentEscapeLookalike", "%41", "%2541"},
                                           QueryCase{"TabNewlineReturn", "a\tb\nc\rd", "a%09b%0Ac%0Dd"},
                                           QueryCase{"UnsafeAscii", "\"<>`{}|\\^[]", "%22%3C%3E%60%7B%7D%7C%5C%5E%5B%5D"},
                                           QueryCase{"Utf8", "\xC3\xA9", "%C3%A9"},
                                           QueryCase{"InvalidUtf8", "\xFF\xFE", "%FF%FE"},
                                           QueryCase{"Empty", "", ""}),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(StartAddress, QueryIsNeverCut) {
  // Each id repeats its own unreserved letter, so escaping adds nothing and a swap or a cut shows
  // in the comparison.
  const std::string room(5000, 'r');
  const std::string user(5000, 'u');
  const std::string address = BuildStartAddress("/x/vantrel", room, user, "5820371946qtmwrzk");
  EXPECT_EQ(address, "file:///x/Multi-partyVideo/video.html?convId=" + room + "&userId=" + user +
                         "&appId=5820371946qtmwrzk");
}
