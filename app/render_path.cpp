#include "app/render_path.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vantrel {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// As the drivers spell themselves in GL_RENDERER (lower case).
constexpr std::array<std::string_view, 8> kSoftwareRenderers = {
    "llvmpipe",                        // Mesa: "llvmpipe (LLVM 15.0.6, 256 bits)"
    "softpipe",                        // Mesa's reference rasteriser
    "software rasterizer",             // Mesa's classic swrast
    "swrast",
    "swiftshader",                     // "Google SwiftShader", or inside an ANGLE string
    "gdi generic",                     // Windows without a driver
    "apple software renderer",
    "microsoft basic render driver",   // WARP, e.g. "D3D12 (Microsoft Basic Render Driver)" under WSL
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool IsSoftwareRasterizer(std::string_view renderer, std::string_view vendor) {
  const std::string r = Lower(renderer);
  for (std::string_view name : kSoftwareRenderers) {
    if (r.find(name) != std::string::npos) return true;
  }
  // SwiftShader has reported itself as vendor only in some builds.
  return Lower(vendor).find("swiftshader") != std::string::npos;
}

RenderChoice ChooseRenderPath(const RenderEnvironment& env, const std::function<GlReport()>& probe) {
  // In the order Qt reads them.
  const std::pair<const char*, const std::optional<std::string>&> overrides[] = {
      {"QMLSCENE_DEVICE", env.sceneDevice},
      {"QT_QUICK_BACKEND", env.quickBackend},
      {"QSG_RHI_BACKEND", env.rhiBackend},
  };
  for (const auto& [name, value] : overrides) {
    if (value && !value->empty()) {
      return {RenderPath::Environment, false, std::string("left to Qt: ") + name + "=" + *value};
    }
  }
  const GlReport gl = probe();
  if (!gl.contextWorks) return {RenderPath::Software, true, "no working OpenGL"};
  const std::string strings = "renderer " + Quoted(gl.renderer) + ", vendor " + Quoted(gl.vendor);
  if (gl.renderer.empty()) return {RenderPath::Software, true, "OpenGL names no renderer (" + strings + ")"};
  if (IsSoftwareRasterizer(gl.renderer, gl.vendor)) {
    return {RenderPath::Software, true, "OpenGL is a software rasteriser (" + strings + ")"};
  }
  return {RenderPath::Gpu, true, "OpenGL has a hardware driver (" + strings + ")"};
}

std::string_view RenderPathName(RenderPath path) {
  switch (path) {
    case RenderPath::Gpu: return "GPU (OpenGL scene graph)";
    case RenderPath::Software: return "software scene graph";
    case RenderPath::Environment: return "as the environment says";
  }
  return "";
}

}  // namespace vantrel
