// bench-bare: the smallest Qt WebEngine program that shows a page the way the
// shell does (one 1050x739 window), as the engine's own baseline.
//
//   bench-bare URL [--webchannel] [--scheme] [--prompt] [--own-profile] [ENGINE-SWITCH...]
//   bench-bare --versions   prints "QT CHROMIUM", the engine's versions, and ends
//
// Without options it does nothing but show URL. The options add one
// page-to-native transport each, for the bridge comparison only:
//   --webchannel  a QWebChannel with the object "bench" (slot x(text) -> text)
//   --scheme      the custom scheme "benchs:" answered at once by a trivial
//                 handler, registered with the shell's scheme flags
//   --prompt      window.prompt() answered synchronously by the page
//   --own-profile a new off-the-record profile, as the shell makes, instead
//                 of the default one
//   --screen-capture  getDisplayMedia allowed (ScreenCaptureEnabled), to see
//                 that screen sharing works on a rendering path
// Engine switches (--use-fake-device-for-media-stream, ...) go to Chromium
// along with --disable-web-security, and --no-sandbox when running as root.
// Camera and microphone requests are granted, as the shell grants them.

#include <QApplication>
#include <QBuffer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const QByteArray kScheme = "benchs";
const QByteArray kAnswer = R"([200,"delivered",""])";

class BenchObject : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public Q_SLOTS:
  QString x(const QString& text) { return text; }
};

class TrivialSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto* body = new QBuffer(job);
    body->setData(kAnswer);
    job->reply("application/json", body);
  }
};

class BenchPage : public QWebEnginePage {
 public:
  BenchPage(QWebEngineProfile* profile, QObject* parent, bool answerPrompts)
      : QWebEnginePage(profile, parent), m_answerPrompts(answerPrompts) {
    // Every request is granted; Qt 6.8 asks through QWebEnginePermission.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    connect(this, &QWebEnginePage::permissionRequested, this, [](QWebEnginePermission permission) { permission.grant(); });
#else
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
              setFeaturePermission(origin, feature, QWebEnginePage::PermissionGrantedByUser);
            });
#endif
  }

 protected:
  bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& def, QString* result) override {
    if (!m_answerPrompts) return QWebEnginePage::javaScriptPrompt(origin, msg, def, result);
    *result = QString::fromLatin1(kAnswer);
    return true;
  }

 private:
  bool m_answerPrompts;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "--versions")) {
    printf("%s %s\n", qWebEngineVersion(), qWebEngineChromiumVersion());
    return 0;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: bench-bare URL [--webchannel] [--scheme] [--prompt] [--own-profile] [--screen-capture] [ENGINE-SWITCH...]\n");
    return 2;
  }
  const QString url = QString::fromLocal8Bit(argv[1]);
  bool webchannel = false, scheme = false, prompt = false, ownProfile = false, screenCapture = false;
  std::vector<std::string> engine = {"--disable-web-security"};
  if (geteuid() == 0) engine.push_back("--no-sandbox");
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--webchannel")) webchannel = true;
    else if (!std::strcmp(argv[i], "--scheme")) scheme = true;
    else if (!std::strcmp(argv[i], "--prompt")) prompt = true;
    else if (!std::strcmp(argv[i], "--own-profile")) ownProfile = true;
    else if (!std::strcmp(argv[i], "--screen-capture")) screenCapture = true;
    else engine.push_back(argv[i]);
  }

  // Qt 6.4 hands Chromium only what follows --webEngineArgs.
  std::vector<std::string> args = {argv[0], "--webEngineArgs"};
  args.insert(args.end(), engine.begin(), engine.end());
  std::vector<char*> qtArgv;
  for (auto& a : args) qtArgv.push_back(a.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(args.size());

  if (scheme) {
    QWebEngineUrlScheme s(kScheme);
    s.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    s.setFlags(QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(s);
  }

  QApplication app(qtArgc, qtArgv.data());
  QWebEngineProfile* profile = ownProfile ? new QWebEngineProfile : QWebEngineProfile::defaultProfile();
  TrivialSchemeHandler handler;
  if (scheme) profile->installUrlSchemeHandler(kScheme, &handler);

  auto* view = new QWebEngineView;
  auto* page = new BenchPage(profile, view, prompt);
  view->setPage(page);
  if (screenCapture) page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  QWebChannel channel;
  BenchObject bench;
  if (webchannel) {
    channel.registerObject(QStringLiteral("bench"), &bench);
    page->setWebChannel(&channel);
  }
  view->resize(1050, 739);
  view->load(QUrl(url));
  view->show();
  const int rc = app.exec();
  delete view;  // before QApplication goes, and before its profile
  if (ownProfile) delete profile;
  return rc;
}

#include "main.moc"
