// Input: executable path "\|" room "\|" user (FuzzedDataProvider's string split).
// The page reads the ids with URLSearchParams, so the query is decoded here the
// way that parser does and must give back exactly what went in.

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "window/start_page.h"

using namespace vantrel;

namespace {

constexpr std::string_view kAppId = "5820371946qtmwrzk";

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// URL percent-decoding: a '%' without two hex digits after it stays as it is.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// application/x-www-form-urlencoded parsing, byte for byte (the page's UTF-8
// decoding of the result is left out: it cannot tell bytes apart that differ).
std::vector<std::pair<std::string, std::string>> ParseSearchParams(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  while (true) {
    const auto amp = query.find('&');
    std::string part(query.substr(0, amp));
    if (!part.empty()) {
      for (char& c : part) {
        if (c == '+') c = ' ';
      }
      const auto eq = part.find('=');
      params.emplace_back(PercentDecode(part.substr(0, eq)),
                          eq == std::string::npos ? std::string() : PercentDecode(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

// Bytes the URL parser would drop, re-encode or read as syntax.
bool TravelsAsItIs(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c > 0x20 && c < 0x7F && c != '#';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string executable = input.ConsumeRandomLengthString();
  const std::string room = input.ConsumeRandomLengthString();
  const std::string user = input.ConsumeRemainingBytesAsString();

  const std::string address = BuildStartAddress(executable, room, user, kAppId);

  // The first '?' ends the page's file URL: no path byte may read as one.
  const auto question = address.find('?');
  FUZZ_CHECK(question != std::string::npos);
  const std::string_view url = std::string_view(address).substr(0, question);
  const std::string_view query = std::string_view(address).substr(question + 1);
  FUZZ_CHECK(url.starts_with("file://"));
  for (const char c : url) FUZZ_CHECK(TravelsAsItIs(c) && c != '\\');

  const auto slash = executable.rfind('/');
  const std::string folder = slash == std::string::npos ? executable : executable.substr(0, slash);
  FUZZ_CHECK(PercentDecode(url.substr(7)) == folder + std::string(kStartPageRelativePath));

  for (const char c : query) FUZZ_CHECK(TravelsAsItIs(c));
  const auto params = ParseSearchParams(query);
  FUZZ_CHECK(params.size() == 3);
  FUZZ_CHECK(params[0].first == "convId" && params[0].second == room);
  FUZZ_CHECK(params[1].first == "userId" && params[1].second == user);
  FUZZ_CHECK(params[2].first == "appId" && params[2].second == kAppId);
  return 0;
}
