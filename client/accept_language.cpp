#include "client/accept_language.h"

#include <algorithm>
#include <string_view>

namespace vantrel {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsAlpha(c) || (c >= '0' && c <= '9'); }

std::vector<std::string_view> Subtags(std::string_view tag) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (begin <= tag.size()) {
    const size_t end = std::min(tag.find_first_of("-_", begin), tag.size());
    parts.push_back(tag.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

// "de-DE" stays, "de-Latn-DE" and anything else with more than a region
// goes (Chromium sends neither scripts nor variants), "de_DE.UTF-8" is not
// a tag; the language in lower case, the region in upper case. Empty when
// the tag is not a plain language[-region].
std::string Normalised(std::string_view tag) {
  const auto parts = Subtags(tag);
  if (parts.empty() || parts.size() > 2) return {};
  const std::string_view language = parts[0];
  if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), IsAlpha)) {
    return {};
  }
  std::string out;
  for (const char c : language) out += static_cast<char>(c | 0x20);
  if (parts.size() == 2) {
    const std::string_view region = parts[1];
    const bool alphaRegion = region.size() == 2 && std::all_of(region.begin(), region.end(), IsAlpha);
    const bool numericRegion = region.size() == 3 && std::all_of(region.begin(), region.end(), IsAlnum);
    if (!alphaRegion && !numericRegion) return {};
    out += '-';
    for (const char c : region) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return out;
}

std::string BaseLanguage(const std::string& tag) { return tag.substr(0, tag.find('-')); }

void AddOnce(std::vector<std::string>& list, const std::string& tag) {
  if (std::find(list.begin(), list.end(), tag) == list.end()) list.push_back(tag);
}

}  // namespace

std::string AcceptLanguageHeader(const std::vector<std::string>& uiLanguages) {
  std::vector<std::string> tags;
  for (const auto& language : uiLanguages) {
    const std::string tag = Normalised(language);
    if (!tag.empty()) AddOnce(tags, tag);
  }
  if (tags.empty()) tags = {"en-US"};

  // Each group of one language's forms ends with its base language.
  std::vector<std::string> expanded;
  for (size_t i = 0; i < tags.size(); ++i) {
    AddOnce(expanded, tags[i]);
    const std::string base = BaseLanguage(tags[i]);
    if (i + 1 == tags.size() || BaseLanguage(tags[i + 1]) != base) AddOnce(expanded, base);
  }
  AddOnce(expanded, "en");

  std::string header;
  int tenths = 10;
  for (const auto& tag : expanded) {
    if (header.empty()) {
      header = tag;
    } else {
      header += "," + tag + ";q=0." + std::to_string(tenths);
    }
    if (tenths > 1) --tenths;
  }
  return header;
}

}  // namespace vantrel
