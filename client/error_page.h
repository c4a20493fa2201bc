#pragma once
// The page shown in place of a document that failed to load.

#include <string>
#include <string_view>

namespace vantrel {

// The engine's code for a load that was cancelled; such a load leaves no trace.
inline constexpr int kErrAborted = -3;

bool ShowsErrorPage(int errorCode);

// Replaces & < > " by character references; every other byte is copied.
std::string HtmlEscape(std::string_view text);

// <html><body bgcolor="white"><h2>Failed to load URL <url> with error <text> (<code>).</h2></body></html>
std::string BuildErrorPage(std::string_view failedUrl, std::string_view errorText, int errorCode);

}  // namespace vantrel
