#pragma once
// Clipboard writes follow a user action in the page (client/clipboard_write.js).

class QWebEngineProfile;

// Into every frame of every page of `profile`, popups included, before the
// page's own scripts.
void InstallClipboardWrite(QWebEngineProfile* profile);
