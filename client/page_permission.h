#pragma once
// Which of a page's requests for a device or a capability the shell lets
// through. Kept apart from the engine so every case can be read in one table.

namespace vantrel {

// The engine's permission requests, by what they reach.
enum class PageFeature {
  AudioCapture,
  VideoCapture,
  AudioVideoCapture,
  DesktopVideoCapture,       // the screen
  DesktopAudioVideoCapture,  // the screen with the sound the engine offers
  Notifications,
  Geolocation,
  MouseLock,
  ClipboardReadWrite,  // reading the clipboard without the user pasting
  LocalFontsAccess,    // the list of installed fonts, a fingerprint
  Other,
};

enum class PermissionAnswer {
  Deny,
  Grant,
  AskUser,  // granted only once the user has said yes
  IfTheDesktopShows,  // granted only where the desktop's notification service answers
};

// The desktop the shell runs on, as far as the answers differ.
enum class DesktopSession {
  X11,
  Wayland,  // WAYLAND_DISPLAY set, whichever Qt platform the shell runs on
};

PermissionAnswer DecidePermission(PageFeature feature, DesktopSession session = DesktopSession::X11);

}  // namespace vantrel
