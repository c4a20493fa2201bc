/*
 * Checks the UTF-8 decoder one character at a time, then the conversions to and from UTF-16 on
 * whole strings. The decoder's table pairs byte sequences with the expected length and code point.
 * The conversion tests show how rejected input turns into replacement characters, one for each
 * ill-formed byte or unpaired surrogate.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/utf8.h"

using namespace vantrel;

namespace {

struct CharCase {
  const char* name;
  // A std::string rather than a pointer, so that the Nul case can hold a zero byte without ending
  // early.
  std::string bytes;
  std::size_t length;  // 0: ill-formed
  char32_t code;
};

void PrintTo(const CharCase& c, std::ostream* os) { *os << c.name; }

class Utf8Character : public ::testing::TestWithParam<CharCase> {};

TEST_P(Utf8Character, ShortestFormOnlyNoSurrogatesNothingPastTheLastCodePoint) {
  const auto& c = GetParam();
  const Utf8Char got = DecodeUtf8At(c.bytes, 0);
  EXPECT_EQ(got.length, c.length);
  if (c.length) {
    EXPECT_EQ(got.code, c.code);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Character,
    ::testing::Values(CharCase{"Ascii", "a", 1, U'a'},
                      CharCase{"Nul", std::string(1, '\0'), 1, 0},
                      CharCase{"TwoBytes", "\xC3\xA9", 2, 0xE9},
                      CharCase{"ThreeBytes", "\xE2\x82\xAC", 3, 0x20AC},
                      CharCase{"FourBytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
                      CharCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
                      CharCase{"JustBeforeTheSurrogates", "\xED\x9F\xBF", 3, 0xD7FF},
                      CharCase{"OnlyTheFirstCharacter", "\xC3\xA9x", 2, 0xE9},
                      CharCase{"StrayContinuationByte", "\x80", 0, 0},
                      CharCase{"OverlongSlashInTwo", "\xC0\xAF", 0, 0},
                      CharCase{"OverlongInThree", "\xE0\x80\xAF", 0, 0},
                      CharCase{"OverlongInFour", "\xF0\x80\x80\xAF", 0, 0},
                      CharCase{"EncodedSurrogate", "\xED\xA0\x80", 0, 0},
                      CharCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", 0, 0},
                      CharCase{"LeadThatNeverStartsACharacter", "\xF5\x80\x80\x80", 0, 0},
                      CharCase{"CutAtTheEnd", "\xE2\x82", 0, 0},
                      CharCase{"ContinuationMissing", "\xE2\x28\xA1", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Character, ReadsOnlyUpToTheEndOfTheText) {
  // A sequence cut by the end of the view is ill-formed, whatever follows in memory.
  const std::string whole = "\xE2\x82\xAC";
  // The missing third byte still lies in memory just past the view, so a decoder that ignored the
  // size would accept it.
  EXPECT_EQ(DecodeUtf8At(std::string_view(whole).substr(0, 2), 0).length, 0u);
  EXPECT_EQ(DecodeUtf8At("x\xE2\x82\xAC", 1).length, 3u);
}

TEST(Utf8ToUtf16, EachIllFormedByteBecomesOneReplacementCharacter) {
  // The literal is split because b is a hex digit and would otherwise be taken into the \xFF
  // escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");                      // overlong '/'
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");            // encoded surrogate
  EXPECT_EQ(Utf8ToUtf16("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD");  // above U+10FFFF
  // E2 fails because C3 is no continuation byte, 82 cannot start a character, and decoding resumes
  // at C3 with the é intact.
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82" "\xC3\xA9"), u"\uFFFD\uFFFD\u00E9");     // resynchronised
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST(Utf16ToUtf8, PairsJoinUnpairedSurrogatesAreReplaced) {
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  // Low before high forms no pair, so each half is replaced on its own.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00') + u'\xD800'), "\xEF\xBF\xBD\xEF\xBF\xBD");  // reversed pair
  EXPECT_EQ(Utf16ToUtf8(u"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC");
}

}  // namespace
