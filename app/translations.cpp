#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>
#include <QWebEngineProfile>

#include "client/accept_language.h"

Q_LOGGING_CATEGORY(lcLanguage, "vantrel.language", QtWarningMsg)

namespace {

// Where the build embeds the shell's .qm files.
constexpr const char* kShellTranslations = ":/i18n";

void Install(QCoreApplication* app, const QString& name, const QString& folder) {
  auto* translator = new QTranslator(app);
  // Tries each of the locale's UI languages in turn (de_DE, then de, ...).
  if (translator->load(QLocale::system(), name, QStringLiteral("_"), folder)) {
    QCoreApplication::installTranslator(translator);
    qCDebug(lcLanguage) << "translation" << translator->filePath();
  } else {
    delete translator;
  }
}

}  // namespace

void InstallTranslations(QCoreApplication* app) {
  const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  Install(app, QStringLiteral("qtbase"), qtFolder);
  Install(app, QStringLiteral("qtwebengine"), qtFolder);
  Install(app, QStringLiteral("vantrel"), QString::fromUtf8(kShellTranslations));
}

void SetAcceptLanguage(QWebEngineProfile* profile) {
  std::vector<std::string> languages;
  for (const QString& language : QLocale::system().uiLanguages()) languages.push_back(language.toStdString());
  const QString header = QString::fromStdString(vantrel::AcceptLanguageHeader(languages));
  // Without it the engine's off-the-record profile sends no Accept-Language
  // at all, and services that choose a language on the server show their default.
  profile->setHttpAcceptLanguage(header);
  qCDebug(lcLanguage).noquote() << "Accept-Language:" << header;
}
