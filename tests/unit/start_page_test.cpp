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
  EXPECT_EQ(ExecutableDirectory("/vantrel"), "");
  EXPECT_EQ(ExecutableDirectory("/a/b/vantrel"), "/a/b");
}

TEST(StartAddress, PathBytesThatReadAsUrlSyntaxAreEscaped) {
  EXPECT_EQ(FileUrlFromPath("/tmp/a b/#1/%2/?/\\/\xC3\xA9/x&y=z+@:"),
            "file:///tmp/a%20b/%231/%252/%3F/%5C/%C3%A9/x&y=z+@:");
}

struct QueryCase {
  const char* value;
  const char* encoded;
};

class QueryValue : public ::testing::TestWithParam<QueryCase> {};

// URLSearchParams splits on '&', reads '+' as a blank and decodes %XX; the
// engine cuts the URL at '#' and drops tabs and newlines. Those must travel
// escaped for the page to read back what the launcher passed.
TEST_P(QueryValue, ReadsBackAsTheLauncherPassedIt) {
  EXPECT_EQ(EncodeQueryValue(GetParam().value), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryValue,
                         ::testing::Values(QueryCase{"42", "42"},
                                           QueryCase{"a-b.c_d~e", "a-b.c_d~e"},
                                           QueryCase{"a=b/c?d:e@f!$'()*,;", "a=b/c?d:e@f!$'()*,;"},
                                           QueryCase{"a&b", "a%26b"},
                                           QueryCase{"a+b", "a%2Bb"},
                                           QueryCase{"a#b", "a%23b"},
                                           QueryCase{"100%", "100%25"},
                                           QueryCase{"%41", "%2541"},
                                           QueryCase{"a\tb\nc\rd", "a%09b%0Ac%0Dd"},
                                           QueryCase{"\"<>`{}|\\^[]", "%22%3C%3E%60%7B%7D%7C%5C%5E%5B%5D"},
                                           QueryCase{"\xC3\xA9", "%C3%A9"},
                                           QueryCase{"\xFF\xFE", "%FF%FE"},
                                           QueryCase{"", ""}));

TEST(StartAddress, QueryIsNeverCut) {
  const std::string room(5000, 'r');
  const std::string user(5000, 'u');
  const std::string address = BuildStartAddress("/x/vantrel", room, user, "5820371946qtmwrzk");
  EXPECT_EQ(address, "file:///x/Multi-partyVideo/video.html?convId=" + room + "&userId=" + user +
                         "&appId=5820371946qtmwrzk");
}
