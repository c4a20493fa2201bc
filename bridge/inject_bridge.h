#pragma once

#include <QString>

class CCef_FunRouting;
class QWebEngineProfile;

// Every new script context of every page of the profile (main frame, iframes,
// popups, error documents, after each reload and navigation) gets
// _TessalyApi_ and then one run of the page script, before the page's own
// scripts run. The bridge carries the router's call key.
void InjectBridge(QWebEngineProfile* profile, const CCef_FunRouting& router);

// The page script as embedded in the executable (UTF-8, byte-order mark
// included); empty when the executable carries none.
QString LoadBridgeScript();
