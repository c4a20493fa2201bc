/*
 * Pins the escaping rules of PercentEncode and PercentDecode, from single bytes through a full
 * round trip to malformed escapes, which decoding refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/percent_encoding.h"

using namespace vantrel;

TEST(PercentEncoding, UnreservedAndKeptBytesStayEverythingElseIsEscapedInUpperCase) {
  EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(PercentEncode("a b/c%\xC3\xA9\xFF"), "a%20b%2Fc%25%C3%A9%FF");
  // The second argument names further bytes to keep: the slash and ampersand stay, the space still
  // becomes %20.
  EXPECT_EQ(PercentEncode("a b/c&", "/&"), "a%20b/c&");
  // The explicit length of 2 keeps the NUL, which would otherwise end the string.
  EXPECT_EQ(PercentEncode(std::string("\0\n", 2)), "%00%0A");
}

TEST(PercentEncoding, EveryByteComesBackWhole) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(PercentDecode(PercentEncode(all)), all);
  EXPECT_EQ(PercentDecode(PercentEncode(all, "!$&'()*+,;=:@/?")), all);
}

TEST(PercentEncoding, DecodingTakesEitherCaseAndLeavesOtherBytesAlone) {
  EXPECT_EQ(PercentDecode("%c3%A9"), "\xC3\xA9");
  EXPECT_EQ(PercentDecode("a+b'(*)"), "a+b'(*)");
  EXPECT_EQ(PercentDecode("%2541"), "%41");  // decoded once
  EXPECT_EQ(PercentDecode(""), "");
}

TEST(PercentEncoding, AnEscapeWithoutTwoHexDigitsIsRefused) {
  // In "%%41" the first percent sign is followed by "%4", so the whole text fails.
  for (const char* text : {"%", "a%", "%4", "%G1", "%1G", "%%41", "x%4", "% 41"}) {
    EXPECT_FALSE(PercentDecode(text)) << text;
  }
}
