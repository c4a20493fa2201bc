#pragma once
// The engine's facts for the display-capture rule (client/capture_policy.h):
// every frame of a page with its origin, its permissions policy's answer for
// display-capture and its transient activation. They are read by a script
// of the shell's own world in the page's main frame: the page's scripts share
// no object with it, so a page that replaces document.featurePolicy, the
// navigator or its frames' locations changes nothing it sees. The shell turns
// off web security for the call page, which lets that script into every
// frame, another origin's too; a frame it cannot read counts for nothing.

#include <QString>

#include <functional>

class QWebEnginePage;

// Calls `done` with whether a share asked for by a frame of `asker` (a
// serialised origin) in `page`, whose socket came from `socketOrigin`, may
// open the picker. When the page goes first, `done` gets false or is never
// called.
void CheckDisplayCapture(QWebEnginePage* page, const QString& asker, const QString& socketOrigin,
                         std::function<void(bool)> done);
