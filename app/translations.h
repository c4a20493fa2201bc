#pragma once
// The user's language: the shell's own texts, Qt's and the engine's in it,
// and the pages told which languages the user reads.

class QCoreApplication;
class QWebEngineProfile;

// Qt's own translations (qtbase: the standard buttons, the file and print
// dialogs; qtwebengine: the engine's context menu) and the shell's, for the
// system's UI languages; children of `app`. Nothing is installed for a
// language none of them has: the texts stay English.
void InstallTranslations(QCoreApplication* app);

// Accept-Language of every request of `profile`, from the same languages.
void SetAcceptLanguage(QWebEngineProfile* profile);
