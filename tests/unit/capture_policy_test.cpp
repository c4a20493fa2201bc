#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/capture_policy.h"

using namespace vantrel;

namespace {

struct OriginCase {
  const char* scheme;
  const char* host;
  int port;
  const char* want;
};
class SerializedOriginOf : public ::testing::TestWithParam<OriginCase> {};
TEST_P(SerializedOriginOf, MatchesWhatTheEngineWritesInLocationOrigin) {
  const auto& c = GetParam();
  EXPECT_EQ(SerializedOrigin(c.scheme, c.host, c.port), c.want) << c.scheme << "://" << c.host << ":" << c.port;
}
INSTANTIATE_TEST_SUITE_P(Cases, SerializedOriginOf, ::testing::Values(
    OriginCase{"http", "127.0.0.1", 45089, "http://127.0.0.1:45089"},
    OriginCase{"https", "Call.Example", -1, "https://call.example"},
    OriginCase{"https", "call.example", 443, "https://call.example"},
    OriginCase{"http", "call.example", 80, "http://call.example"},
    OriginCase{"http", "call.example", 443, "http://call.example:443"},
    OriginCase{"HTTP", "::1", 8000, "http://[::1]:8000"},
    OriginCase{"file", "", -1, "file://"},
    OriginCase{"file", "server", -1, "file://"},
    OriginCase{"data", "", -1, "null"},
    OriginCase{"about", "", -1, "null"},
    OriginCase{"qrc", "page", -1, "null"},
    OriginCase{"http", "", -1, "null"}));

struct CaptureCase {
  const char* rule;
  const char* asker;
  const char* socket;
  std::vector<CaptureFrame> frames;
  bool want;
};
class DisplayCapture : public ::testing::TestWithParam<CaptureCase> {};
TEST_P(DisplayCapture, OnlyWhereTheEngineWouldAsk) {
  const auto& c = GetParam();
  EXPECT_EQ(MayCaptureDisplay(c.asker, c.socket, c.frames), c.want) << c.rule;
}

const char* kTop = "file://";
const char* kOther = "http://127.0.0.1:4000";
// Frames: origin, the policy allows display-capture, the user just acted there.
const CaptureFrame kTopActive{kTop, true, true};
const CaptureFrame kTopIdle{kTop, true, false};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayCapture, ::testing::Values(
    CaptureCase{"the main page, just clicked", kTop, kTop, {kTopActive}, true},
    CaptureCase{"the main page, no action of the user", kTop, kTop, {kTopIdle}, false},
    CaptureCase{"the main page whose own policy forbids it", kTop, kTop, {{kTop, false, true}}, false},
    CaptureCase{"a frame the embedder allowed", kOther, kOther, {kTopActive, {kOther, true, true}}, true},
    CaptureCase{"a frame the embedder did not allow", kOther, kOther, {kTopActive, {kOther, false, true}}, false},
    CaptureCase{"an allowed frame the user did not act in", kOther, kOther, {kTopActive, {kOther, true, false}}, false},
    CaptureCase{"a frame of an origin another frame was allowed for", kOther, kOther,
                {kTopActive, {kOther, false, true}, {kOther, true, true}}, true},
    CaptureCase{"a frame of the main page's origin, nested in a forbidden one", kTop, kTop,
                {kTopActive, {kOther, false, true}, {kTop, false, true}}, true},
    CaptureCase{"a frame not allowed, beside an allowed one of another origin", kOther, kOther,
                {kTopActive, {"http://127.0.0.1:4001", true, true}, {kOther, false, true}}, false},
    CaptureCase{"no frame of that origin any more", kOther, kOther, {kTopActive}, false},
    CaptureCase{"a socket opened from another origin", kOther, kTop, {kTopActive, {kOther, true, true}}, false},
    CaptureCase{"only frames the host could not read", kOther, kOther, {kTopActive, {"", true, true}}, false},
    CaptureCase{"an opaque origin", "null", "null", {kTopActive, {"null", true, true}}, false},
    CaptureCase{"no origin at all", "", "", {kTopActive, {"", true, true}}, false},
    CaptureCase{"an origin without a host", "http://", "http://", {{"http://", true, true}}, false},
    CaptureCase{"no frames", kTop, kTop, {}, false}));

}  // namespace
