#include "bridge/inject_bridge.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "bridge/fun_routing.h"

namespace {

QString ReadResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

const QString kBridgeScriptName = QStringLiteral("vantrel-bridge");
const QString kPageScriptName = QStringLiteral("vantrel-page-script");

QWebEngineScript ContextScript(const QString& name, const QString& source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  return script;
}

// The page script's text as a JavaScript string literal.
QString JsString(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

QString LoadBridgeScript() { return ReadResource(QStringLiteral(":/bridge/ty.js")); }

void InjectBridge(QWebEngineProfile* profile, const CCef_FunRouting& router) {
  // Profile scripts, not page scripts: only these reach pages that the engine
  // creates for window.open. The engine keeps the source, so the resource is
  // read once for the whole run rather than once per context.
  auto* scripts = profile->scripts();
  const QString pageScript = LoadBridgeScript();
  // The bridge hands the page script on to the empty windows a page makes.
  QString bridge = router.KeyedBridgeSource(ReadResource(QStringLiteral(":/bridge/bridge.js")));
  bridge.replace(QStringLiteral("/* page script */ ''"), JsString(pageScript));
  scripts->insert(ContextScript(kBridgeScriptName, bridge));
  if (!pageScript.isEmpty()) {
    scripts->insert(ContextScript(kPageScriptName, pageScript));
  }
}

void InjectBridgeInPage(QWebEnginePage* page) {
  QWebEngineScriptCollection& own = page->scripts();
  // In the profile's order: the bridge before the page script.
  for (const QString& name : {kBridgeScriptName, kPageScriptName}) {
    if (!own.find(name).isEmpty()) continue;
    for (const QWebEngineScript& script : page->profile()->scripts()->find(name)) own.insert(script);
  }
}
