#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/engine_args.h"

using namespace vantrel;
using Args = std::vector<std::string>;

namespace {

EngineArgsInput In(Args argv, std::optional<std::string> chromiumFlags, bool root, int port) {
  EngineArgsInput input;
  input.argv = std::move(argv);
  input.chromiumFlagsEnv = std::move(chromiumFlags);
  input.runningAsRoot = root;
  input.remoteDebuggingPort = port;
  return input;
}

}  // namespace

TEST(EngineArgs, SwitchesInOrderAfterTheMarker) {
  EngineArgsInput input = In({"vantrel", "----roomID=1", "----userID=2"}, std::nullopt, false, 8080);
  EXPECT_EQ(BuildEngineArgv(input),
            (Args{"vantrel", "----roomID=1", "----userID=2", "--webEngineArgs", "--enable-media-stream",
                  "--disable-web-security", "--allow-file-access-from-files",
                  "--remote-debugging-port=8080", "--disable-logging"}));
}

TEST(EngineArgs, SandboxOffOnlyForRoot) {
  EngineArgsInput input = In({"vantrel"}, std::nullopt, true, 8080);
  EXPECT_EQ(BuildEngineArgv(input).back(), "--no-sandbox");
  input.runningAsRoot = false;
  for (const auto& arg : BuildEngineArgv(input)) EXPECT_NE(arg, "--no-sandbox");
}

TEST(EngineArgs, OwnEngineSwitchesAndEnvironmentFlagsAreKept) {
  EngineArgsInput input = In({"vantrel", "----roomID=1", "--webEngineArgs", "--remote-debugging-port=9333",
                         "--use-fake-device-for-media-stream"},
                        std::string(" --foo  --bar=1 "), false, 8080);
  EXPECT_EQ(BuildEngineArgv(input),
            (Args{"vantrel", "----roomID=1", "--webEngineArgs", "--remote-debugging-port=9333",
                  "--use-fake-device-for-media-stream", "--foo", "--bar=1", "--enable-media-stream",
                  "--disable-web-security", "--allow-file-access-from-files", "--disable-logging"}));
}

TEST(EngineArgs, OnlyTheFirstMarkerCounts) {
  EngineArgsInput input = In({"vantrel", "--webEngineArgs", "--webEngineArgs"}, std::nullopt, false, 0);
  const Args argv = BuildEngineArgv(input);
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "--webEngineArgs"), 2);
  EXPECT_EQ(argv[1], "--webEngineArgs");
}

TEST(EngineArgs, OnlyTheRealPortSwitchReplacesTheDefault) {
  EngineArgsInput input = In({"vantrel", "--webEngineArgs", "--remote-debugging-portx=1"}, std::nullopt, false, 8080);
  const Args argv = BuildEngineArgv(input);
  EXPECT_NE(std::find(argv.begin(), argv.end(), "--remote-debugging-port=8080"), argv.end());
}

TEST(EngineArgs, PortZeroDropsEveryPortSwitch) {
  EngineArgsInput input = In({"vantrel", "--webEngineArgs", "--remote-debugging-port=9333", "--remote-debugging-port",
                         "--remote-debugging-portx=1"},
                        std::string("--remote-debugging-port=9444"), false, 0);
  EXPECT_EQ(BuildEngineArgv(input),
            (Args{"vantrel", "--webEngineArgs", "--remote-debugging-portx=1", "--enable-media-stream",
                  "--disable-web-security", "--allow-file-access-from-files", "--disable-logging"}));
}

TEST(EngineArgs, TheDebuggingPortIsTheLastPortSwitchAfterTheMarker) {
  const std::vector<std::pair<Args, int>> cases = {
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=8080"}, 8080},
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=9333", "--remote-debugging-port=8080"}, 8080},
      {{"vantrel", "--remote-debugging-port=9333", "--webEngineArgs"}, 0},
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=x"}, 0},
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=70000"}, 0},
      {{"vantrel", "--webEngineArgs", "--remote-debugging-portx=1"}, 0},
      // Chromium on Linux also reads a single dash.
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=9333", "-remote-debugging-port=9444"}, 9444},
      {{"vantrel", "--webEngineArgs"}, 0},
  };
  for (const auto& [argv, port] : cases) EXPECT_EQ(RemoteDebuggingPort(argv), port) << ::testing::PrintToString(argv);
}

TEST(EngineArgs, PortZeroAlsoDropsTheSingleDashForm) {
  EngineArgsInput input = In({"vantrel", "--webEngineArgs", "-remote-debugging-port=9333", "-remote-debugging-port"},
                        std::nullopt, false, 0);
  EXPECT_EQ(BuildEngineArgv(input),
            (Args{"vantrel", "--webEngineArgs", "--enable-media-stream", "--disable-web-security",
                  "--allow-file-access-from-files", "--disable-logging"}));
}

// The process role switch makes the browser process start as a helper and
// crash; it is left out wherever it comes from, and reported.
struct RefusedCase {
  const char* name;
  Args argv;
  std::optional<std::string> env;
  Args refused;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class EngineArgsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(EngineArgsRefused, ProcessRoleNeverReachesTheEngine) {
  const auto& c = GetParam();
  Args refused;
  const Args argv = BuildEngineArgv(In(c.argv, c.env, false, 0), &refused);
  EXPECT_EQ(refused, c.refused);
  for (const auto& arg : refused) EXPECT_EQ(std::count(argv.begin(), argv.end(), arg), 0) << arg;
  // Everything else the caller gave is still there.
  EXPECT_EQ(std::count(argv.begin(), argv.end(), "--keep"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineArgsRefused,
    ::testing::Values(
        RefusedCase{"WithValue", {"vantrel", "--webEngineArgs", "--type=renderer", "--keep"}, std::nullopt,
                    {"--type=renderer"}},
        RefusedCase{"EmptyValue", {"vantrel", "--webEngineArgs", "--type=", "--keep"}, std::nullopt, {"--type="}},
        RefusedCase{"NoValue", {"vantrel", "--webEngineArgs", "--type", "--keep"}, std::nullopt, {"--type"}},
        RefusedCase{"SingleDash", {"vantrel", "--webEngineArgs", "-type=zygote", "--keep"}, std::nullopt,
                    {"-type=zygote"}},
        RefusedCase{"FromTheEnvironment", {"vantrel", "--keep"}, std::string("--type=gpu-process"),
                    {"--type=gpu-process"}},
        RefusedCase{"SeveralAllGo", {"vantrel", "--webEngineArgs", "--type=a", "--keep"},
                    std::string("-type --type=b"), {"--type=a", "-type", "--type=b"}},
        RefusedCase{"OtherNamesStay", {"vantrel", "--webEngineArgs", "--keep", "--types=x", "--TYPE=x",
                                       "---type=x", "--typex"},
                    std::nullopt, {}},
        RefusedCase{"ShellArgumentsAreNotTheEngines", {"vantrel", "--type=renderer", "--webEngineArgs", "--keep"},
                    std::nullopt, {}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
