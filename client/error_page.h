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

// The sentence of the error page in English; %1 is the failed address, %2
// the engine's error text, %3 the error code. Translations keep the three.
inline constexpr std::string_view kErrorPageSentence = "Failed to load URL %1 with error %2 (%3).";

// <html><body bgcolor="white"><h2>Failed to load URL <url> with error <text> (<code>).</h2></body></html>
// with `sentence` (kErrorPageSentence or a translation of it) in the heading.
// Each %1, %2, %3 of the sentence is replaced once; what it is replaced by is
// never looked at again, so a %2 inside an address stays as it is.
std::string BuildErrorPage(std::string_view failedUrl, std::string_view errorText, int errorCode,
                           std::string_view sentence = kErrorPageSentence);

}  // namespace vantrel
