#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "client/page_permission.h"

using namespace vantrel;

namespace vantrel {
// Failures name the feature; one added later shows as its number.
void PrintTo(PageFeature feature, std::ostream* os) {
  switch (feature) {
    case PageFeature::AudioCapture: *os << "microphone"; return;
    case PageFeature::VideoCapture: *os << "camera"; return;
    case PageFeature::AudioVideoCapture: *os << "camera and microphone"; return;
    case PageFeature::DesktopVideoCapture: *os << "screen"; return;
    case PageFeature::DesktopAudioVideoCapture: *os << "screen with sound"; return;
    case PageFeature::Notifications: *os << "notifications"; return;
    case PageFeature::Geolocation: *os << "geolocation"; return;
    case PageFeature::MouseLock: *os << "mouse lock"; return;
    case PageFeature::ClipboardReadWrite: *os << "clipboard read"; return;
    case PageFeature::LocalFontsAccess: *os << "local fonts"; return;
    case PageFeature::Other: *os << "other"; return;
    default: *os << "feature #" << static_cast<int>(feature); return;
  }
}

void PrintTo(PermissionAnswer answer, std::ostream* os) {
  switch (answer) {
    case PermissionAnswer::Deny: *os << "deny"; return;
    case PermissionAnswer::Grant: *os << "grant"; return;
    case PermissionAnswer::AskUser: *os << "ask the user"; return;
    case PermissionAnswer::IfTheDesktopShows: *os << "if the desktop shows it"; return;
  }
  *os << "answer #" << static_cast<int>(answer);
}
}  // namespace vantrel

namespace {

using Features = std::set<PageFeature>;

// Every feature the shell tells apart, whatever is added later: Other stays last.
Features AllFeatures() {
  Features all;
  for (int i = 0; i <= static_cast<int>(PageFeature::Other); ++i) all.insert(static_cast<PageFeature>(i));
  return all;
}

Features AnsweredWith(PermissionAnswer answer) {
  Features found;
  for (PageFeature feature : AllFeatures()) {
    if (DecidePermission(feature) == answer) found.insert(feature);
  }
  return found;
}

// A call cannot start if the page has to ask for what it is made of.
TEST(PagePermission, OnlyTheCallsCameraAndMicrophoneAreGrantedWithoutAsking) {
  EXPECT_EQ(AnsweredWith(PermissionAnswer::Grant),
            (Features{PageFeature::AudioCapture, PageFeature::VideoCapture, PageFeature::AudioVideoCapture}));
}

// The engine has no source picker: granting would send the whole screen, other
// windows included, unseen. Sound or not, the user decides.
TEST(PagePermission, TheScreenGoesOutOnlyOnTheUsersYes) {
  EXPECT_EQ(AnsweredWith(PermissionAnswer::AskUser),
            (Features{PageFeature::DesktopVideoCapture, PageFeature::DesktopAudioVideoCapture}));
}

// On a Wayland desktop the engine's capturer sees Xwayland's empty root
// window: a yes would send a black picture, so nobody is asked. Nothing else
// changes there.
TEST(PagePermission, OnAWaylandDesktopTheScreenIsRefusedAndTheRestAnsweredAsOnX11) {
  for (PageFeature feature : AllFeatures()) {
    const PermissionAnswer onX11 = DecidePermission(feature, DesktopSession::X11);
    const PermissionAnswer want = onX11 == PermissionAnswer::AskUser ? PermissionAnswer::Deny : onX11;
    EXPECT_EQ(DecidePermission(feature, DesktopSession::Wayland), want) << ::testing::PrintToString(feature);
  }
}

// A notification the desktop cannot show would be granted for nothing.
TEST(PagePermission, NotificationsHangOnTheDesktopAlone) {
  EXPECT_EQ(AnsweredWith(PermissionAnswer::IfTheDesktopShows), (Features{PageFeature::Notifications}));
}

// Refusal is the default: a capability nobody decided on reaches nothing, nor
// does a value outside the list.
TEST(PagePermission, EverythingElseIsRefused) {
  for (PageFeature feature : {PageFeature::Geolocation, PageFeature::MouseLock, PageFeature::ClipboardReadWrite,
                              PageFeature::LocalFontsAccess, PageFeature::Other,
                              static_cast<PageFeature>(static_cast<int>(PageFeature::Other) + 1)}) {
    EXPECT_EQ(DecidePermission(feature), PermissionAnswer::Deny) << ::testing::PrintToString(feature);
  }
}

}  // namespace
