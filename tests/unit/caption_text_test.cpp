#include <gtest/gtest.h>

#include <string>

#include "window/caption_text.h"

using vantrel::CaptionLength;
using vantrel::kMaxCaptionChars;

namespace {

struct CaptionCase {
  const char* name;
  std::u16string title;
  std::size_t want;
};

std::u16string Repeat(std::u16string_view unit, std::size_t times) {
  std::u16string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

const std::u16string kPair = u"\U0001F600";  // two code units

// Shown where a case fails, instead of the struct's raw bytes (a title may be megabytes).
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name << " (" << c.title.size() << " code units)"; }

class CaptionLengthCase : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionLengthCase, ShortTitlesWholeLongOnesCutAtACharacter) {
  EXPECT_EQ(CaptionLength(GetParam().title), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, CaptionLengthCase,
    ::testing::Values(
        CaptionCase{"Empty", u"", 0},
        CaptionCase{"Short", u"Call with \u00e9", 11},
        CaptionCase{"ExactlyTheLimit", Repeat(u"a", kMaxCaptionChars), kMaxCaptionChars},
        CaptionCase{"OneOver", Repeat(u"a", kMaxCaptionChars + 1), kMaxCaptionChars},
        CaptionCase{"SeventeenMegabytes", Repeat(u"\u00e9", 9 << 20), kMaxCaptionChars},
        CaptionCase{"PairAcrossTheLimitStaysWhole", Repeat(u"a", kMaxCaptionChars - 1) + kPair + u"b",
                    kMaxCaptionChars - 1},
        CaptionCase{"PairEndingAtTheLimitKept", Repeat(u"a", kMaxCaptionChars - 2) + kPair + u"b",
                    kMaxCaptionChars},
        CaptionCase{"UnpairedHighSurrogateAtTheLimitIsOneUnit",
                    Repeat(u"a", kMaxCaptionChars - 1) + u"\xD800" + u"bc", kMaxCaptionChars},
        CaptionCase{"PairsOnly", Repeat(kPair, kMaxCaptionChars), kMaxCaptionChars}),
    [](const ::testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.name); });

}  // namespace
