#pragma once

#include <QString>

class CCef_FunRouting;
class QWebEnginePage;
class QWebEngineProfile;

// Every new script context of every page of the profile (main frame, iframes,
// popups, error documents, after each reload and navigation) gets
// _TessalyApi_ and then one run of the page script, before the page's own
// scripts run. The bridge carries the router's call key.
void InjectBridge(QWebEngineProfile* profile, const CCef_FunRouting& router);

// The same scripts as the page's own as well, for a page whose renderer has
// died: Qt 6.8 gives the renderer that replaces it none of the profile's
// scripts. Each script leaves a context it has already served as it is, so a
// context that gets both is served once.
void InjectBridgeInPage(QWebEnginePage* page);

// The page script as embedded in the executable (UTF-8, byte-order mark
// included); empty when the executable carries none.
QString LoadBridgeScript();
