#pragma once
// The start address: the page beside the executable, with the call's ids in its query.

#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::string_view kStartPageRelativePath = "/Multi-partyVideo/video.html";

// The folder of an executable path: everything before the last '/', or the
// whole text when it has none.
std::string ExecutableDirectory(std::string_view executablePath);

// Percent-encodes the bytes that would change what the page's URLSearchParams
// reads back ('%', '&', '+', '#', blanks, controls, non-ASCII and the few
// characters a URL may not carry as they are). Every other byte stays as the
// launcher gave it.
std::string EncodeQueryValue(std::string_view value);

// "?convId=<room>&userId=<user>&appId=<app>", each value encoded as above.
std::string BuildStartQuery(std::string_view roomId, std::string_view userId,
                            std::string_view appId);

// "file://" + the absolute path, percent-encoded where a path byte would read
// as URL syntax ('%', '#', '?', '\', blanks, controls, non-ASCII).
std::string FileUrlFromPath(std::string_view absolutePath);

// The whole start address. No length limit is applied: cutting the query would
// hand the page a different user id from the one that names the exit event.
std::string BuildStartAddress(std::string_view executablePath, std::string_view roomId,
                              std::string_view userId, std::string_view appId);

}  // namespace vantrel
