#include <gtest/gtest.h>

#include "client/dialog_caption.h"

using namespace vantrel;

struct CaptionCase {
  const char* name;
  const char* windowCaption;
  const char* origin;
  const char* want;
};

// Shown where a case fails and in the test's name, instead of the struct's raw bytes.
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class DialogCaptionOf : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(DialogCaptionOf, WindowCaptionElseHostElseFallbackNeverTheQuery) {
  const auto& c = GetParam();
  EXPECT_EQ(DialogCaption(c.windowCaption, c.origin, "Vantrel"), c.want) << c.origin;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogCaptionOf,
    ::testing::Values(
        CaptionCase{"TitleWins", "Team call", "http://127.0.0.1:8000", "Team call"},
        CaptionCase{"TitleWinsOverFile", "Team call", "file:///opt/v/video.html?convId=1&userId=2", "Team call"},
        CaptionCase{"HostAndPort", "", "http://127.0.0.1:8000", "127.0.0.1:8000"},
        CaptionCase{"HostWithoutPort", "", "https://meet.example", "meet.example"},
        CaptionCase{"QueryAndPathLeftOut", "", "http://127.0.0.1:8000/room/video.html?convId=1&userId=2#x",
                    "127.0.0.1:8000"},
        CaptionCase{"QueryRightAfterHost", "", "http://127.0.0.1:8000?userId=2", "127.0.0.1:8000"},
        CaptionCase{"UserInfoLeftOut", "", "http://user:secret@127.0.0.1:8000/", "127.0.0.1:8000"},
        CaptionCase{"FilePageHasNoHost", "", "file:///opt/v/video.html?convId=1&userId=2", "Vantrel"},
        CaptionCase{"FileOrigin", "", "file:///", "Vantrel"},
        CaptionCase{"OpaqueOrigin", "", "null", "Vantrel"},
        CaptionCase{"DataUrl", "", "data:text/html,<p>?userId=2", "Vantrel"},
        CaptionCase{"NothingAtAll", "", "", "Vantrel"}),
    [](const auto& info) { return std::string(info.param.name); });
