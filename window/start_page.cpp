/*
 * Builds the start address from two halves, the file path and the query, which are encoded
 * separately because each has its own set of bytes that may stay as they are.
 */
#include "window/start_page.h"

#include "text/percent_encoding.h"

namespace vantrel {
std::string ExecutableDirectory(std::string_view executablePath) {
  const auto slash = executablePath.rfind('/');
  // "/opt/app/shell" gives "/opt/app", and "/shell" gives an empty text.
  return std::string(slash == std::string_view::npos ? executablePath
                                                     : executablePath.substr(0, slash));
}

std::string EncodeQueryValue(std::string_view value) {
  // '&' would end the value, '+' reads as a blank, '#' starts the fragment and
  // '%' starts an escape: none of them may stand as they are.
  return PercentEncode(value, "!$'()*,;:@/?=");
}

std::string BuildStartQuery(std::string_view roomId, std::string_view userId,
                            std::string_view appId) {
  std::string query = "?convId=";
  query += EncodeQueryValue(roomId);
  query += "&userId=";
  query += EncodeQueryValue(userId);
  query += "&appId=";
  query += EncodeQueryValue(appId);
  return query;
}

std::string FileUrlFromPath(std::string_view absolutePath) {
  return "file://" + PercentEncode(absolutePath, "/!$&'()*+,;=:@");
}

std::string BuildStartAddress(std::string_view executablePath, std::string_view roomId,
                              std::string_view userId, std::string_view appId) {
  std::string path = ExecutableDirectory(executablePath);
  // The constant begins with '/', which stands in for the slash ExecutableDirectory removed.
  path += kStartPageRelativePath;
  return FileUrlFromPath(path) + BuildStartQuery(roomId, userId, appId);
}

}  // namespace vantrel
