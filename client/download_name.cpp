#include "client/download_name.h"

#include <cstdint>

#include "text/utf8.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaxKeptExtensionBytes = 16;

// Characters that would hide what the name is: controls (C0, DEL, C1) and the
// marks that reorder text, which can make "txt.exe" read as "exe.txt".
bool Disguises(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x061C;
}

bool IsBlank(char c) { return c == ' ' || c == '.'; }

// Cuts `s` to at most `max` bytes without splitting a character (s is valid UTF-8 here).
std::string CutUtf8(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

std::string SafeDownloadName(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

  std::string clean;
  for (std::size_t i = 0; i < suggested.size();) {
    const Utf8Char c = DecodeUtf8At(suggested, i);
    if (c.length == 0 || Disguises(c.code)) {
      clean += '_';
      i += c.length == 0 ? 1 : c.length;
      continue;
    }
    clean.append(suggested.substr(i, c.length));
    i += c.length;
  }

  // Leading dots would hide the file (and "." and ".." are not files); blanks
  // at either end are invisible in a file manager.
  std::size_t begin = 0;
  while (begin < clean.size() && IsBlank(clean[begin])) ++begin;
  std::size_t end = clean.size();
  while (end > begin && clean[end - 1] == ' ') --end;
  clean = clean.substr(begin, end - begin);
  if (clean.empty()) return std::string(kFallbackDownloadName);

  if (clean.size() > kMaxDownloadNameBytes) {
    const std::size_t dot = clean.rfind('.');
    std::string extension;
    if (dot != std::string::npos && clean.size() - dot <= kMaxKeptExtensionBytes) extension = clean.substr(dot);
    std::string stem = CutUtf8(clean.substr(0, clean.size() - extension.size()),
                               kMaxDownloadNameBytes - extension.size());
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    clean = stem + extension;
  }
  return clean;
}

std::string NumberedDownloadName(const std::string& name, int number) {
  if (number <= 0) return name;
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  return stem + " (" + std::to_string(number) + ")" + extension;
}

}  // namespace vantrel
