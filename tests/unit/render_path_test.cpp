/*
 * Tests the choice between GPU and software drawing in two stages. The first table checks whether
 * a renderer and vendor string mean a software rasterizer. The second feeds such strings, together
 * with environment settings, to ChooseRenderPath and counts how often it asks for the OpenGL
 * report. A setting that is present decides alone; without one the report decides.
 */
#include <gtest/gtest.h>

#include "app/render_path.h"

using namespace vantrel;

namespace {

struct RasterizerCase {
  const char* name;
  const char* renderer;
  const char* vendor;
  bool software;
};

// Shown where a case fails and in the test's name, instead of the struct's raw bytes.
void PrintTo(const RasterizerCase& c, std::ostream* os) { *os << c.name; }

class SoftwareRasterizer : public ::testing::TestWithParam<RasterizerCase> {};

// Both strings go into the failure message, since a wrong match can come from either.
TEST_P(SoftwareRasterizer, KnownByTheNameTheDriverGives) {
  const auto& c = GetParam();
  EXPECT_EQ(IsSoftwareRasterizer(c.renderer, c.vendor), c.software) << c.renderer << " / " << c.vendor;
}

// Neither "LLVM" nor the vendor settles the matter. The AMD hardware row mentions LLVM 15.0.6 and
// is still hardware, and "VMware, Inc." stands beside llvmpipe as well as beside the SVGA3D
// device. Case is ignored, as the LLVMPIPE row shows, and a wrapper such as zink or ANGLE counts
// as software when the rasterizer is named inside its string. The vendor is searched too: with the
// renderer "unknown", SwiftShader is found there.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftwareRasterizer,
    ::testing::Values(
        RasterizerCase{"Llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org", true},
        RasterizerCase{"LlvmpipeCapitalisedOnVmware", "LLVMPIPE (LLVM 11.0.1, 128 bits)", "VMware, Inc.", true},
        RasterizerCase{"Softpipe", "softpipe", "VMware, Inc.", true},
        RasterizerCase{"MesaSoftwareRasterizer", "Software Rasterizer", "Mesa Project", true},
        RasterizerCase{"MesaDriSwrast", "Mesa DRI swrast", "Mesa Project", true},
        RasterizerCase{"SwiftShader", "Google SwiftShader", "Google Inc.", true},
        RasterizerCase{"AngleOnSwiftShader", "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)",
                       "Google Inc. (Google)", true},
        RasterizerCase{"ZinkOnLlvmpipe", "zink (llvmpipe (LLVM 15.0.6, 256 bits))", "Collabora Ltd", true},
        RasterizerCase{"WindowsGdiGeneric", "GDI Generic", "Microsoft Corporation", true},
        RasterizerCase{"AppleSoftwareRenderer", "Apple Software Renderer", "Apple Inc.", true},
        RasterizerCase{"WindowsWarp", "D3D12 (Microsoft Basic Render Driver)", "Microsoft Corporation", true},
        RasterizerCase{"SwiftShaderNamedByTheVendorOnly", "unknown", "SwiftShader", true},
        RasterizerCase{"IntelHardware", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", false},
        RasterizerCase{"AmdHardware", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", "AMD", false},
        RasterizerCase{"NvidiaHardware", "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", "NVIDIA Corporation", false},
        // Virtual GPUs that hand the drawing to the host's hardware.
        RasterizerCase{"VirglOnTheHostsGpu", "virgl (AMD Radeon RX 6600)", "Mesa/X.org", false},
        RasterizerCase{"VmwareSvga3d", "SVGA3D; build: RELEASE;  LLVM;", "VMware, Inc.", false},
        RasterizerCase{"MaliHardware", "Mali-G52", "ARM", false}),
    [](const ::testing::TestParamInfo<RasterizerCase>& info) { return std::string(info.param.name); });

struct ChoiceCase {
  const char* name;
  RenderEnvironment env;
  GlReport gl;
  RenderPath want;
  // Whether OpenGL has to be asked; false where a variable has already decided.
  bool probed;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class RenderPathChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RenderPathChoice, FromTheVariablesElseFromOpenGL) {
  const auto& c = GetParam();
  int probes = 0;
  // The report is handed over as a callback rather than a value, so the test can see whether it
  // was fetched. The counter must agree with the probed flag: exactly one call or none.
  const RenderChoice choice = ChooseRenderPath(c.env, [&] {
    ++probes;
    return c.gl;
  });
  EXPECT_EQ(choice.path, c.want);
  EXPECT_EQ(choice.probed, c.probed);
  EXPECT_EQ(probes, c.probed ? 1 : 0);
  // Every choice has to give a reason, whichever way it was made.
  EXPECT_FALSE(choice.why.empty());
}

const GlReport kLlvmpipe{true, "llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org"};
const GlReport kIntel{true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel"};

// The empty braces stand for an environment with nothing set. A missing context and a context
// without a renderer string both lead to software, so the GPU path needs a named driver. The
// variable rows pair settings with reports that would have led elsewhere: "rhi" with llvmpipe,
// "software" with Intel. The result is Environment in each of them, with no probe.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderPathChoice,
    ::testing::Values(
        ChoiceCase{"SoftwareRasteriser", {}, kLlvmpipe, RenderPath::Software, true},
        ChoiceCase{"HardwareDriver", {}, kIntel, RenderPath::Gpu, true},
        ChoiceCase{"NoContext", {}, GlReport{}, RenderPath::Software, true},
        ChoiceCase{"ContextWithoutRendererString", {}, GlReport{true, "", ""}, RenderPath::Software, true},
        ChoiceCase{"QuickBackendKeepsGlOnSoftwareRasteriser", {"rhi", {}, {}}, kLlvmpipe, RenderPath::Environment, false},
        ChoiceCase{"QuickBackendSoftwareOnHardware", {"software", {}, {}}, kIntel, RenderPath::Environment, false},
        ChoiceCase{"OldDeviceVariable", {{}, "software", {}}, kIntel, RenderPath::Environment, false},
        ChoiceCase{"RhiBackend", {{}, {}, "opengl"}, kLlvmpipe, RenderPath::Environment, false},
        // Qt reads an empty variable as unset.
        ChoiceCase{"EmptyVariablesAreUnset", {"", "", ""}, kLlvmpipe, RenderPath::Software, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The parameterised cases run under the prefix "Cases/", so this plain test can share their suite
// name. It checks only that the driver or the setting appears in the reason, leaving the rest of
// the wording free.
TEST(RenderPathChoice, TheLogLineNamesTheDriverAndTheVariable) {
  EXPECT_NE(ChooseRenderPath({}, [] { return kLlvmpipe; }).why.find("llvmpipe (LLVM 15.0.6, 256 bits)"),
            std::string::npos);
  EXPECT_NE(ChooseRenderPath({"rhi", {}, {}}, [] { return kLlvmpipe; }).why.find("QT_QUICK_BACKEND=rhi"),
            std::string::npos);
}

}  // namespace
