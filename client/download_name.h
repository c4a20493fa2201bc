#pragma once
// Names for the files a page downloads: what the page suggests is only a hint.
// The result is one plain file name inside the download folder, never a path,
// never hidden, never a name that a later one could be confused with.

#include <string>
#include <string_view>

namespace vantrel {

// Used when nothing of the suggestion is left.
inline constexpr std::string_view kFallbackDownloadName = "download";
// Room under the usual 255-byte limit of a file name for " (NNNN)" and the
// engine's ".download" while the file is written.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;
// How many numbered names are tried before the download is given up.
inline constexpr int kMaxDownloadNameNumber = 9999;

// UTF-8 in, UTF-8 out: the last path component (after '/' or '\'), with
// controls, invalid UTF-8 and bidirectional overrides replaced by '_', leading
// dots and blanks and trailing blanks taken off, cut to kMaxDownloadNameBytes
// at a character boundary keeping a short extension; kFallbackDownloadName
// when nothing is left.
std::string SafeDownloadName(std::string_view suggested);

// number 0: the name itself; n > 0: "stem (n).ext" ("name (n)" without an extension).
std::string NumberedDownloadName(const std::string& name, int number);

}  // namespace vantrel
