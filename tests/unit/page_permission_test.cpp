#include <gtest/gtest.h>

#include "client/page_permission.h"

using namespace vantrel;

struct PermissionCase {
  const char* name;
  PageFeature feature;
  PermissionAnswer want;
};

class PagePermission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(PagePermission, CallDevicesGrantedScreenAskedRestDenied) {
  EXPECT_EQ(DecidePermission(GetParam().feature), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PagePermission,
    ::testing::Values(PermissionCase{"Microphone", PageFeature::AudioCapture, PermissionAnswer::Grant},
                      PermissionCase{"Camera", PageFeature::VideoCapture, PermissionAnswer::Grant},
                      PermissionCase{"CameraAndMicrophone", PageFeature::AudioVideoCapture,
                                     PermissionAnswer::Grant},
                      PermissionCase{"Screen", PageFeature::DesktopVideoCapture, PermissionAnswer::AskUser},
                      PermissionCase{"ScreenWithSound", PageFeature::DesktopAudioVideoCapture,
                                     PermissionAnswer::AskUser},
                      PermissionCase{"Notifications", PageFeature::Notifications,
                                     PermissionAnswer::IfTheDesktopShows},
                      PermissionCase{"Geolocation", PageFeature::Geolocation, PermissionAnswer::Deny},
                      PermissionCase{"MouseLock", PageFeature::MouseLock, PermissionAnswer::Deny},
                      PermissionCase{"Unknown", PageFeature::Other, PermissionAnswer::Deny}),
    [](const auto& info) { return std::string(info.param.name); });
