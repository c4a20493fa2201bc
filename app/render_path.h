#pragma once
// How the window is drawn. Qt Quick (which Qt WebEngine's view is built on)
// draws through OpenGL by default; where OpenGL is itself a software
// rasteriser, that costs a core or more per window while video plays, and
// Qt Quick's own software renderer draws the same picture for a fraction.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

enum class RenderPath {
  Gpu,          // Qt Quick's default: OpenGL through the driver, GPU compositing in the engine
  Software,     // Qt Quick's software scene graph; the engine composites in software
  Environment,  // a standard Qt variable chose: the shell changes nothing
};

// What the platform's OpenGL said about itself.
struct GlReport {
  bool contextWorks = false;  // a context could be made current
  std::string renderer;       // GL_RENDERER
  std::string vendor;         // GL_VENDOR
};

// The standard Qt variables that choose the scene graph; unset or empty = nullopt.
struct RenderEnvironment {
  std::optional<std::string> quickBackend;   // QT_QUICK_BACKEND
  std::optional<std::string> sceneDevice;    // QMLSCENE_DEVICE, its older name
  std::optional<std::string> rhiBackend;     // QSG_RHI_BACKEND
};

struct RenderChoice {
  RenderPath path = RenderPath::Gpu;
  bool probed = false;  // whether OpenGL was asked
  std::string why;      // one line for the log
};

// llvmpipe, softpipe, swrast, SwiftShader, Windows' and Apple's software
// renderers, WARP, also behind a layer (zink, ANGLE) that names them.
bool IsSoftwareRasterizer(std::string_view renderer, std::string_view vendor);

// A variable set by the user wins without asking OpenGL at all; otherwise
// `probe` is called once and a software rasteriser, or no working OpenGL,
// gives the software path.
RenderChoice ChooseRenderPath(const RenderEnvironment& env, const std::function<GlReport()>& probe);

std::string_view RenderPathName(RenderPath path);

}  // namespace vantrel
