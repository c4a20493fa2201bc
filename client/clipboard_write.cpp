/*
 * Reads a script from the application's resources and adds it to the profile's collection, from
 * which the engine runs it in the profile's pages.
 */
#include "client/clipboard_write.h"

#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

void InstallClipboardWrite(QWebEngineProfile* profile) {
  QFile file(QStringLiteral(":/client/clipboard_write.js"));
  // Without a profile or a readable resource, no script is added.
  if (!profile || !file.open(QIODevice::ReadOnly)) return;
  // In the page's own world, where its calls land.
  QWebEngineScript script;
  script.setName(QStringLiteral("vantrel-clipboard-write"));
  script.setSourceCode(QString::fromUtf8(file.readAll()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  profile->scripts()->insert(script);
}
