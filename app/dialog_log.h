#pragma once
// With the logging category vantrel.dialogs at debug level, every dialog the
// shell shows is written to stderr as one line when it appears: its caption,
// its texts, its buttons and what its lists offer, as the user reads them. Off otherwise; it is how
// tests and translators see a dialog without reading its pixels.

class QApplication;

void LogShownDialogs(QApplication* app);
