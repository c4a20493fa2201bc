// Input: failed URL "\|" error text, the last four bytes giving the error code
// (FuzzedDataProvider takes integers from the end).

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "client/error_page.h"
#include "tests/fuzz/fuzz_check.h"

using namespace vantrel;

namespace {

constexpr std::string_view kPagePrefix = "<html><body bgcolor=\"white\"><h2>Failed to load URL ";

// Undoes HtmlEscape; nothing when an '&' does not start one of its references.
std::optional<std::string> Unescape(std::string_view html) {
  static constexpr std::pair<std::string_view, char> kReferences[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] != '&') {
      out += html[i++];
      continue;
    }
    bool known = false;
    for (const auto& [reference, c] : kReferences) {
      if (html.substr(i).starts_with(reference)) {
        out += c;
        i += reference.size();
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int code = input.ConsumeIntegral<int>();
  const std::string url = input.ConsumeRandomLengthString();
  const std::string text = input.ConsumeRemainingBytesAsString();

  for (const std::string* raw : {&url, &text}) {
    const std::string escaped = HtmlEscape(*raw);
    FUZZ_CHECK(escaped.find_first_of("<>\"") == std::string::npos);
    FUZZ_CHECK(Unescape(escaped) == *raw);
  }

  // Whatever the URL and the text hold, the markup is the page's own: six
  // tags and one quoted attribute.
  const std::string page = BuildErrorPage(url, text, code);
  FUZZ_CHECK(page.starts_with(kPagePrefix));
  FUZZ_CHECK(page.ends_with(" (" + std::to_string(code) + ").</h2></body></html>"));
  FUZZ_CHECK(std::count(page.begin(), page.end(), '<') == 6);
  FUZZ_CHECK(std::count(page.begin(), page.end(), '>') == 6);
  FUZZ_CHECK(std::count(page.begin(), page.end(), '"') == 2);

  // A translated sentence is text as well, places (%1 %2 %3) and all: the
  // URL's bytes stand in for one.
  const std::string translated = BuildErrorPage(url, text, code, url);
  FUZZ_CHECK(std::count(translated.begin(), translated.end(), '<') == 6);
  FUZZ_CHECK(std::count(translated.begin(), translated.end(), '>') == 6);
  FUZZ_CHECK(std::count(translated.begin(), translated.end(), '"') == 2);
  return 0;
}
