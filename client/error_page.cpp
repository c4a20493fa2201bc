/*
 * Builds the heading of a failed load by walking the sentence once: placeholders take the address,
 * the error text or the code, and the rest is escaped byte by byte.
 */
#include "client/error_page.h"

namespace vantrel {

bool ShowsErrorPage(int errorCode) { return errorCode != kErrAborted; }

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // UTF-8 sequences come through whole, since none of their bytes equals one of the four ASCII
      // characters above.
      default: out += c;
    }
  }
  return out;
}

std::string BuildErrorPage(std::string_view failedUrl, std::string_view errorText, int errorCode,
                           std::string_view sentence) {
  std::string page = "<html><body bgcolor=\"white\"><h2>";
  for (size_t i = 0; i < sentence.size(); ++i) {
    // Past the end `next` is '\0', so a trailing '%' is copied as text, just as "%4" is.
    const char next = i + 1 < sentence.size() ? sentence[i + 1] : '\0';
    if (sentence[i] == '%' && next >= '1' && next <= '3') {
      if (next == '1') page += HtmlEscape(failedUrl);
      if (next == '2') page += HtmlEscape(errorText);
      if (next == '3') page += std::to_string(errorCode);
      ++i;
      continue;
    }
    // A translation is text too, never markup.
    page += HtmlEscape(sentence.substr(i, 1));
  }
  page += "</h2></body></html>";
  return page;
}

}  // namespace vantrel
