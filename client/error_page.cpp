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
      default: out += c;
    }
  }
  return out;
}

std::string BuildErrorPage(std::string_view failedUrl, std::string_view errorText, int errorCode) {
  std::string page = "<html><body bgcolor=\"white\"><h2>Failed to load URL ";
  page += HtmlEscape(failedUrl);
  page += " with error ";
  page += HtmlEscape(errorText);
  page += " (";
  page += std::to_string(errorCode);
  page += ").</h2></body></html>";
  return page;
}

}  // namespace vantrel
