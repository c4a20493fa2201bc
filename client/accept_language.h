#pragma once
// The Accept-Language header the shell's pages send, formed from the user's
// languages the way Chromium forms it.

#include <string>
#include <vector>

namespace vantrel {

// `uiLanguages`: the user's languages, most wanted first, as BCP 47 tags
// ("de-DE", "de-Latn-DE", "de") or "C" for the POSIX locale. Script forms
// are left out, each language is followed by its base language where the
// next one is of another language, English comes last as the fallback, and
// every entry after the first gets a weight falling by 0.1 (down to 0.1):
// {"de-DE", "de-Latn-DE", "de"} gives "de-DE,de;q=0.9,en;q=0.8". Nothing
// usable (empty, "C", "POSIX") counts as American English.
std::string AcceptLanguageHeader(const std::vector<std::string>& uiLanguages);

}  // namespace vantrel
