#include "client/page_permission.h"

namespace vantrel {

PermissionAnswer DecidePermission(PageFeature feature) {
  switch (feature) {
    // A video call needs the camera and the microphone.
    case PageFeature::AudioCapture:
    case PageFeature::VideoCapture:
    case PageFeature::AudioVideoCapture:
      return PermissionAnswer::Grant;
    // The engine has no source picker: it would send the whole screen, other
    // windows included, without the user seeing a choice. The user's yes is
    // what a picker's "Share" would have been.
    case PageFeature::DesktopVideoCapture:
    case PageFeature::DesktopAudioVideoCapture:
      return PermissionAnswer::AskUser;
    // Shown by the desktop, or not at all.
    case PageFeature::Notifications:
      return PermissionAnswer::IfTheDesktopShows;
    case PageFeature::Geolocation:
    case PageFeature::MouseLock:
    case PageFeature::Other:
      break;
  }
  return PermissionAnswer::Deny;
}

}  // namespace vantrel
