#include "window/start_page.h"

namespace vantrel {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

std::string PercentEncode(std::string_view text, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || keep.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string ExecutableDirectory(std::string_view executablePath) {
  const auto slash = executablePath.rfind('/');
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
  path += kStartPageRelativePath;
  return FileUrlFromPath(path) + BuildStartQuery(roomId, userId, appId);
}

}  // namespace vantrel
