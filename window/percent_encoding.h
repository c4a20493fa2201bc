#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// %XX for every byte but the URL's unreserved characters and those in `keep`.
std::string PercentEncode(std::string_view text, std::string_view keep = {});

}  // namespace vantrel
