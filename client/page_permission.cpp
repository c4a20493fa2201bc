#include "client/page_permission.h"

namespace vantrel {

PermissionAnswer DecidePermission(PageFeature feature, DesktopSession session) {
  switch (feature) {
    // A video call needs the camera and the microphone.
    case PageFeature::AudioCapture:
    case PageFeature::VideoCapture:
    case PageFeature::AudioVideoCapture:
      return PermissionAnswer::Grant;
    // The engine has no source picker: it would send the whole screen, other
    // windows included, without the user seeing a choice. The user's yes is
    // what a picker's "Share" would have been. Its only capturer reads an X11
    // root window: on a Wayland desktop that is Xwayland's, which shows
    // nothing of the screen, so a yes would send a black picture. Refused at
    // once there, as a desktop without a screen-sharing service does.
    case PageFeature::DesktopVideoCapture:
    case PageFeature::DesktopAudioVideoCapture:
      return session == DesktopSession::Wayland ? PermissionAnswer::Deny : PermissionAnswer::AskUser;
    // Shown by the desktop, or not at all.
    case PageFeature::Notifications:
      return PermissionAnswer::IfTheDesktopShows;
    case PageFeature::Geolocation:
    case PageFeature::MouseLock:
    // A page reads only what the user pastes, and learns nothing of the machine.
    case PageFeature::ClipboardReadWrite:
    case PageFeature::LocalFontsAccess:
    case PageFeature::Other:
      break;
  }
  return PermissionAnswer::Deny;
}

}  // namespace vantrel
