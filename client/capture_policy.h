#pragma once
// Who may open the desktop's picker through the bridge (Wayland sessions,
// client/portal_screen_share.h). The engine's own getDisplayMedia refuses a
// frame whose permissions policy does not allow display-capture (for another
// origin's frame, an embedder without allow="display-capture") and a frame
// the user has not just acted in. The bridge's path is held to the same: the
// facts come from the engine, read by the host where the page's scripts
// cannot reach (client/capture_policy_check.h), and whatever is not known is
// refused.

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One frame of the page, as the engine describes it now.
struct CaptureFrame {
  std::string origin;      // serialised ("https://host:port", "file://", "null"); empty when unreadable
  bool allowed = false;    // its permissions policy allows display-capture
  bool activated = false;  // it has the user's transient activation
};

// The serialised origin of a URL's parts, as the engine writes it in
// location.origin and the Origin header: "scheme://host[:port]", lower case,
// without the scheme's default port; "null" for a scheme with no host-based
// origin (data:, about:, blob:...), "file://" for any file.
std::string SerializedOrigin(std::string_view scheme, std::string_view host, int port);

// Whether a share asked for by a frame of `asker` (the origin the engine gave
// with the request), whose frames' socket was opened from `socketOrigin`, may
// open the picker, given all the page's frames: when one frame of that origin
// has the user's activation and a policy that allows display-capture. The
// engine names only the origin that asked, not the frame, and that is enough:
// frames of one origin reach each other's getDisplayMedia in the engine too.
bool MayCaptureDisplay(std::string_view asker, std::string_view socketOrigin, const std::vector<CaptureFrame>& frames);

}  // namespace vantrel
