// Input: the shell's arguments separated by "\|" (FuzzedDataProvider's string
// split); the last bytes choose root or not, the port and whether
// QTWEBENGINE_CHROMIUM_FLAGS is set, in which case the first part is its value.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/engine_args.h"
#include "tests/fuzz/fuzz_check.h"

using namespace vantrel;

namespace {

bool IsSwitch(const std::string& arg, const std::string& name) {
  // Chromium on Linux reads "--name" and "-name" alike.
  for (const std::string& p : {"--" + name, "-" + name}) {
    if (arg == p || arg.starts_with(p + "=")) return true;
  }
  return false;
}

bool IsPortSwitch(const std::string& arg) { return IsSwitch(arg, "remote-debugging-port"); }

// The words of the variable as a C-locale stream reads them.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text + ' ') {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  EngineArgsInput input;
  input.runningAsRoot = fdp.ConsumeBool();
  input.remoteDebuggingPort = fdp.ConsumeIntegralInRange<int>(-1, 65535);
  if (fdp.ConsumeBool()) input.chromiumFlagsEnv = fdp.ConsumeRandomLengthString();
  while (fdp.remaining_bytes() > 0) input.argv.push_back(fdp.ConsumeRandomLengthString());

  const std::vector<std::string> out = BuildEngineArgv(input);
  // The port the shell guards is the one the engine listens on.
  const int port = RemoteDebuggingPort(out);
  FUZZ_CHECK(port >= 0 && port <= 65534);
  FUZZ_CHECK(input.remoteDebuggingPort != 0 || port == 0);

  // The shell's own arguments come through untouched, then the one marker Qt
  // splits on.
  const auto marker = std::find(input.argv.begin(), input.argv.end(), kWebEngineArgsMarker);
  const auto shellCount = static_cast<std::size_t>(marker - input.argv.begin());
  FUZZ_CHECK(out.size() > shellCount);
  FUZZ_CHECK(std::equal(input.argv.begin(), marker, out.begin()));
  FUZZ_CHECK(out[shellCount] == kWebEngineArgsMarker);

  // Then the caller's engine switches, the variable's words, and ours in
  // their order.
  std::vector<std::string> given(marker == input.argv.end() ? marker : marker + 1, input.argv.end());
  if (input.chromiumFlagsEnv) {
    for (auto& word : Words(*input.chromiumFlagsEnv)) given.push_back(std::move(word));
  }
  // The process role never reaches the engine.
  std::erase_if(given, IsRefusedEngineSwitch);
  FUZZ_CHECK(std::none_of(out.begin() + shellCount + 1, out.end(), IsRefusedEngineSwitch));
  // A build without remote debugging drops every port switch it is given.
  if (input.remoteDebuggingPort == 0) std::erase_if(given, IsPortSwitch);
  // With a proxy by switch, the bypass lists given make one at the end.
  const bool proxyBySwitch =
      std::any_of(given.begin(), given.end(), [](const std::string& a) { return IsSwitch(a, "proxy-server"); });
  if (proxyBySwitch) std::erase_if(given, [](const std::string& a) { return IsSwitch(a, "proxy-bypass-list"); });
  const std::size_t ours = shellCount + 1 + given.size();
  FUZZ_CHECK(out.size() >= ours + std::size(kEngineSwitches) + 1);
  FUZZ_CHECK(std::equal(given.begin(), given.end(), out.begin() + shellCount + 1));
  for (std::size_t i = 0; i < std::size(kEngineSwitches); ++i) {
    FUZZ_CHECK(out[ours + i] == kEngineSwitches[i]);
  }

  const std::vector<std::string> tail(out.begin() + ours + std::size(kEngineSwitches), out.end());
  const bool portGiven = std::any_of(given.begin(), given.end(), IsPortSwitch);
  const bool portAdded = !portGiven && input.remoteDebuggingPort > 0 && input.remoteDebuggingPort < 65535;
  std::vector<std::string> expectedTail;
  if (portAdded) expectedTail.push_back("--remote-debugging-port=" + std::to_string(input.remoteDebuggingPort));
  if (proxyBySwitch) {
    FUZZ_CHECK(tail.size() > expectedTail.size());
    const std::string& bypass = tail[expectedTail.size()];
    FUZZ_CHECK(bypass.starts_with("--proxy-bypass-list="));
    FUZZ_CHECK(bypass.ends_with(";[::ffff:0:0]"));
    expectedTail.push_back(bypass);
  }
  // The debugging server's own allowed origins, for the port it listens on,
  // unless the caller named some.
  const bool originsGiven = std::any_of(given.begin(), given.end(),
                                        [](const std::string& a) { return IsSwitch(a, "remote-allow-origins"); });
  if (port > 0 && !originsGiven) expectedTail.push_back(RemoteAllowOriginsSwitch(port));
  expectedTail.emplace_back("--disable-logging");
  if (input.runningAsRoot) expectedTail.emplace_back("--no-sandbox");
  FUZZ_CHECK(tail == expectedTail);
  return 0;
}
