#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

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
                  "--remote-debugging-port=8080",
                  "--remote-allow-origins=devtools://devtools,http://127.0.0.1:8080,http://localhost:8080",
                  "--disable-logging"}));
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
                  "--disable-web-security", "--allow-file-access-from-files",
                  "--remote-allow-origins=devtools://devtools,http://127.0.0.1:9333,http://localhost:9333",
                  "--disable-logging"}));
}

// The allow list follows the port the engine will take (switch, variable or
// default), and one given by the launcher stands; without a debugging server
// there is nothing to allow.
TEST(EngineArgs, AllowedOriginsFollowThePortInEffect) {
  const auto ours = [](int port) { return Args{RemoteAllowOriginsSwitch(port)}; };
  EXPECT_EQ(ours(9444), Args{"--remote-allow-origins=devtools://devtools,http://127.0.0.1:9444,http://localhost:9444"});
  struct Case {
    Args argv;
    int buildPort;
    std::optional<std::string> env;
    Args want;
  };
  const std::vector<Case> cases = {
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=9333", "-remote-debugging-port=9444"}, 8080, {}, ours(9444)},
      {{"vantrel", "--webEngineArgs", "--remote-allow-origins=http://a.test"}, 8080, {}, {"--remote-allow-origins=http://a.test"}},
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=9444"}, 0, {}, {}},
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=x"}, 8080, {}, ours(8080)},
      {{"vantrel"}, 8080, std::string("127.0.0.1:9555"), ours(9555)},
  };
  for (const auto& c : cases) {
    EngineArgsInput input;
    input.argv = c.argv;
    input.remoteDebuggingPort = c.buildPort;
    input.remoteDebuggingEnv = c.env;
    Args got;
    for (const auto& arg : BuildEngineArgv(input)) {
      if (arg.starts_with("--remote-allow-origins") || arg.starts_with("-remote-allow-origins")) got.push_back(arg);
    }
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.argv);
  }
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

// The engine reads its debugging port with QString::toInt and takes 1..65534;
// the shell takes only what it reads exactly the same.
TEST(EngineArgs, DebuggingPortIsReadOnlyWhereTheShellAndTheEngineAgree) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"8080", 8080}, {"1", 1}, {"65534", 65534}, {"08080", 8080},
      {"+8231", std::nullopt}, {" 8232", std::nullopt}, {"8233 ", std::nullopt}, {"-1", std::nullopt},
      {"0", std::nullopt}, {"65535", std::nullopt}, {"70000", std::nullopt}, {"123456", std::nullopt},
      {"", std::nullopt}, {"0x1f90", std::nullopt}, {"8080a", std::nullopt}, {"\xd9\xa8", std::nullopt},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(ReadDebuggingPort(text), port) << '"' << text << '"';
}

struct RefusalCase {
  const char* name;
  std::string arg;
  bool refused;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class EngineSwitchRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EngineSwitchRefusal, OneLineOfReasonEach) {
  const auto& c = GetParam();
  const auto why = RefusalReason(c.arg);
  EXPECT_EQ(why.has_value(), c.refused) << c.arg;
  if (why) {
    EXPECT_EQ(why->find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineSwitchRefusal,
    ::testing::Values(
        RefusalCase{"EndOfSwitches", "--", true},
        RefusalCase{"SingleDashIsAnArgument", "-", false},
        RefusalCase{"NetworkServiceOut", "--disable-features=NetworkServiceInProcess", true},
        RefusalCase{"NetworkServiceOutAmongOthers", "-disable-features=Foo,NetworkServiceInProcess<Trial,Bar", true},
        RefusalCase{"OtherFeaturesOff", "--disable-features=Foo,Bar", false},
        RefusalCase{"NetworkServiceKeptIn", "--enable-features=NetworkServiceInProcess", false},
        RefusalCase{"PortWithPlus", "--remote-debugging-port=+8231", true},
        RefusalCase{"PortWithBlankBefore", "--remote-debugging-port= 8232", true},
        RefusalCase{"PortWithBlankAfter", "--remote-debugging-port=8233 ", true},
        RefusalCase{"PortZero", "--remote-debugging-port=0", true},
        RefusalCase{"PortWithoutValue", "--remote-debugging-port", true},
        RefusalCase{"PortPlain", "--remote-debugging-port=9333", false},
        RefusalCase{"ProxyScript", "--proxy-pac-url=http://wpad/proxy.pac", true},
        RefusalCase{"ProxyDetection", "--proxy-auto-detect", true},
        RefusalCase{"LoopbackThroughProxy", "--proxy-bypass-list=*.corp;<-LOOPBACK>", true},
        RefusalCase{"BypassList", "--proxy-bypass-list=*.corp", false},
        RefusalCase{"ProxyServer", "--proxy-server=127.0.0.1:3128", false}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(EngineArgs, RefusedSwitchesAreListedWithTheirReasonAndTheDefaultPortStays) {
  EngineArgsInput input = In({"vantrel", "--webEngineArgs", "--remote-debugging-port=+8231", "--", "--keep"},
                             std::string("--disable-features=NetworkServiceInProcess"), false, 8080);
  const EnginePlan plan = PlanEngine(input);
  ASSERT_EQ(plan.refused.size(), 3u);
  EXPECT_EQ(plan.refused[0].arg, "--remote-debugging-port=+8231");
  EXPECT_EQ(plan.refused[1].arg, "--");
  EXPECT_EQ(plan.refused[2].arg, "--disable-features=NetworkServiceInProcess");
  EXPECT_EQ(plan.debuggingPort, 8080);
  EXPECT_EQ(std::count(plan.argv.begin(), plan.argv.end(), "--remote-debugging-port=8080"), 1);
  EXPECT_EQ(std::count(plan.argv.begin(), plan.argv.end(), "--keep"), 1);
}

// QTWEBENGINE_REMOTE_DEBUGGING is [host:]port, taken by the engine only
// without a port switch: its port is the one to guard, or it goes.
TEST(EngineArgs, RemoteDebuggingVariableIsReadAsTheEngineReadsIt) {
  struct Case {
    Args argv;
    std::string env;
    int port;
    bool kept;
    bool noted;
  };
  const std::vector<Case> cases = {
      {{"vantrel"}, "127.0.0.2:8237", 8237, true, false},
      {{"vantrel"}, "8238", 8238, true, false},
      {{"vantrel"}, "[::1]:8239", 8239, true, false},
      {{"vantrel"}, "127.0.0.1:+8240", 8080, false, true},
      // The server stays on loopback, whatever the variable says.
      {{"vantrel"}, "0.0.0.0:8242", 8080, false, true},
      {{"vantrel"}, "10.0.2.15:8243", 8080, false, true},
      {{"vantrel"}, "localhost:8244", 8080, false, true},
      {{"vantrel"}, ":8245", 8080, false, true},
      {{"vantrel"}, "127.0.0.1:", 8080, false, true},
      {{"vantrel"}, "", 8080, false, false},
      {{"vantrel", "--webEngineArgs", "--remote-debugging-port=9333"}, "8241", 9333, false, true},
  };
  for (const auto& c : cases) {
    EngineArgsInput input = In(c.argv, std::nullopt, false, 8080);
    input.remoteDebuggingEnv = c.env;
    const EnginePlan plan = PlanEngine(input);
    EXPECT_EQ(plan.debuggingPort, c.port) << c.env;
    EXPECT_EQ(plan.keepRemoteDebuggingEnv, c.kept) << c.env;
    EXPECT_EQ(plan.notes.size(), c.noted ? 1u : 0u) << c.env;
    // The engine takes the variable only without a port switch.
    const bool portSwitch = std::any_of(plan.argv.begin(), plan.argv.end(),
                                        [](const std::string& a) { return a.starts_with("--remote-debugging-port"); });
    EXPECT_NE(portSwitch, c.kept) << c.env;
  }
  EngineArgsInput off = In({"vantrel"}, std::nullopt, false, 0);
  off.remoteDebuggingEnv = "8237";
  EXPECT_EQ(PlanEngine(off).debuggingPort, 0);
  EXPECT_FALSE(PlanEngine(off).keepRemoteDebuggingEnv);
}

TEST(EngineArgs, ProxyBySwitchGetsOneBypassListEndingWithThisMachine) {
  EngineArgsInput input = In({"vantrel", "--webEngineArgs", "--proxy-bypass-list=*.one", "--proxy-server=127.0.0.1:3128",
                              "-proxy-bypass-list=*.corp"},
                             std::nullopt, false, 8080);
  input.thisMachineNames = {"vm", "10.0.2.15"};
  const Args argv = PlanEngine(input).argv;
  Args bypass;
  std::copy_if(argv.begin(), argv.end(), std::back_inserter(bypass),
               [](const std::string& a) { return a.find("proxy-bypass-list") != std::string::npos; });
  EXPECT_EQ(bypass, Args{"--proxy-bypass-list=*.corp;localhost;*.localhost;127.0.0.0/8;[::1];0.0.0.0;[::];[::ffff:0:0];vm;"
                         "10.0.2.15"});
  // Without a proxy switch the engine reads no bypass list: the caller's stays as given.
  input.argv = {"vantrel", "--webEngineArgs", "--proxy-bypass-list=*.one"};
  const Args plain = PlanEngine(input).argv;
  EXPECT_EQ(std::count(plain.begin(), plain.end(), "--proxy-bypass-list=*.one"), 1);
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](const std::string& a) { return a.find("proxy-bypass") != std::string::npos; }), 1);
}

TEST(EngineArgs, NoProxyKeepsWhatWasGivenAndAddsThisMachine) {
  EXPECT_EQ(NoProxyWithThisMachine(std::string(" .corp, intranet;<-loopback> "), {"vm"}),
            ".corp,intranet,localhost,*.localhost,127.0.0.0/8,[::1],0.0.0.0,[::],[::ffff:0:0],vm");
  EXPECT_EQ(NoProxyWithThisMachine(std::nullopt, {}), "localhost,*.localhost,127.0.0.0/8,[::1],0.0.0.0,[::],[::ffff:0:0]");
}
