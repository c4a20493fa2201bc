#include "client/download_name.h"

#include <cstdint>

namespace vantrel {
namespace {

constexpr std::size_t kMaxKeptExtensionBytes = 16;

// Length of the UTF-8 sequence at `s[i]` and its code point; 0 when invalid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  std::size_t len = 0;
  char32_t value = 0;
  if (lead < 0x80) { *cp = lead; return 1; }
  if (lead >= 0xC2 && lead <= 0xDF) { len = 2; value = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) { len = 3; value = lead & 0x0F; }
  else if (lead >= 0xF0 && lead <= 0xF4) { len = 4; value = lead & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b(k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && value < 0x800) || (len == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *cp = value;
  return len;
}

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
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(suggested, i, &cp);
    if (len == 0 || Disguises(cp)) {
      clean += '_';
      i += len == 0 ? 1 : len;
      continue;
    }
    clean.append(suggested.substr(i, len));
    i += len;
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
