#pragma once
// Percent coding (%XX) of bytes, as URLs carry them.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// %XX, upper-case, for every byte but the URL's unreserved characters
// (A-Z a-z 0-9 - . _ ~) and those in `keep`.
std::string PercentEncode(std::string_view text, std::string_view keep = {});

// The bytes back: every %XX (either case) becomes its byte, anything else
// stays as it is ('+' too). Nothing when a '%' is not followed by two hex digits.
std::optional<std::string> PercentDecode(std::string_view text);

}  // namespace vantrel
