/*
 * Gathers the Qt variables, lets vantrel::ChooseRenderPath decide, and applies the result to Qt
 * Quick. AskOpenGL is passed as a callback, so it runs only when no variable has settled the
 * choice. Only the software path changes Qt's state; the other two leave its graphics API alone.
 */
#include "app/render_path_qt.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcRender, "vantrel.render", QtWarningMsg)

std::optional<std::string> Variable(const char* name) {
  const QByteArray value = qgetenv(name);
  if (value.isEmpty()) return std::nullopt;
  return value.toStdString();
}

std::string GlString(QOpenGLContext& context, GLenum name) {
  const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(name));
  // glGetString can return null, from which a std::string must not be built.
  return text ? text : "";
}

// The engine has already made a context to share with its own (at
// QApplication's construction); asking that one costs about a millisecond,
// a new one about six.
vantrel::GlReport AskOpenGL() {
  vantrel::GlReport report;
  QOpenGLContext* context = QOpenGLContext::globalShareContext();
  std::unique_ptr<QOpenGLContext> own;
  if (!context || !context->isValid()) {
    own = std::make_unique<QOpenGLContext>();
    // The untouched report has contextWorks false, which leads to the software path.
    if (!own->create()) return report;
    context = own.get();
  }
  QOffscreenSurface surface;
  surface.setFormat(context->format());
  surface.create();
  if (!surface.isValid() || !context->makeCurrent(&surface)) return report;
  report.contextWorks = true;
  report.renderer = GlString(*context, GL_RENDERER);
  report.vendor = GlString(*context, GL_VENDOR);
  // The context may be the shared one, and the surface it is current on is destroyed at return.
  context->doneCurrent();
  return report;
}

}  // namespace

vantrel::RenderChoice ChooseRenderPathForThisMachine() {
  QElapsedTimer timer;
  timer.start();
  const vantrel::RenderEnvironment env{Variable("QT_QUICK_BACKEND"), Variable("QMLSCENE_DEVICE"),
                                       Variable("QSG_RHI_BACKEND")};
  const vantrel::RenderChoice choice = vantrel::ChooseRenderPath(env, AskOpenGL);
  if (choice.path == vantrel::RenderPath::Software) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  // data() suits %s here because RenderPathName returns views of whole string literals, which end
  // in a null.
  qCDebug(lcRender, "rendering: %s: %s (%.1f ms)", vantrel::RenderPathName(choice.path).data(), choice.why.c_str(),
          timer.nsecsElapsed() / 1e6);
  return choice;
}
