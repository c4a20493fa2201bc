#include "client/capture_policy_check.h"

#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "client/capture_policy.h"

namespace {

// More frames than any call page has: beyond them nothing is decided.
constexpr int kMaxFrames = 256;

// Run in the shell's world of the main frame; null when there are too many
// frames to read.
const char kReadFrames[] = R"JS((function (limit) {
  var frames = [];
  function read(w) {
    if (frames.length >= limit) throw new Error('too many frames');
    var f = { origin: '', allowed: false, activated: false };
    frames.push(f);
    var count = 0;
    try {
      var policy = w.document.featurePolicy;
      var state = w.navigator.userActivation;
      f.allowed = !!policy && policy.allowsFeature('display-capture') === true;
      f.activated = !!state && state.isActive === true;
      count = w.frames.length;
      f.origin = String(w.location.origin);
    } catch (e) {
      f.origin = '';
    }
    for (var i = 0; i < count; ++i) read(w.frames[i]);
  }
  try { read(window); } catch (e) { return null; }
  return frames;
})(%1))JS";

}  // namespace

void CheckDisplayCapture(QWebEnginePage* page, const QString& asker, const QString& socketOrigin,
                         std::function<void(bool)> done) {
  if (!page) {
    done(false);
    return;
  }
  page->runJavaScript(QString::fromLatin1(kReadFrames).arg(kMaxFrames), QWebEngineScript::ApplicationWorld,
                      [asker = asker.toStdString(), socketOrigin = socketOrigin.toStdString(),
                       done = std::move(done)](const QVariant& result) {
    // Anything but the list the script makes (a page gone, a script that
    // could not run) leaves nothing to go by.
    if (result.typeId() != QMetaType::QVariantList) {
      done(false);
      return;
    }
    std::vector<vantrel::CaptureFrame> frames;
    for (const QVariant& item : result.toList()) {
      const QVariantMap f = item.toMap();
      frames.push_back({f.value(QStringLiteral("origin")).toString().toStdString(),
                        f.value(QStringLiteral("allowed")).toBool(), f.value(QStringLiteral("activated")).toBool()});
    }
    done(vantrel::MayCaptureDisplay(asker, socketOrigin, frames));
  });
}
