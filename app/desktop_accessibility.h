#pragma once
// Whether the desktop's assistive technologies are on: the AT-SPI bus's
// status on the session bus (org.a11y.Status IsEnabled or
// ScreenReaderEnabled), as a screen reader or the desktop's settings set it.

// Asked once at start, before the engine starts: only then does the engine
// build the page's accessibility tree for AT-SPI. That costs memory and time
// in every page, so it is built only when the desktop is listening. Waits at
// most `timeoutMs` for the bus; no bus, or no AT-SPI bus on it, is "off".
bool DesktopAccessibilityOn(int timeoutMs);

// Lets the engine give the pages' trees to the desktop. Must run before the
// first profile exists; leaves a choice made in the environment as it is.
void EnablePageAccessibility();
