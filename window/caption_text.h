#pragma once
// How much of a page's title becomes the caption. The X server refuses a
// property of some 16 MB and the whole connection goes with it, so no title a
// page sets may reach the window manager whole; nobody reads more than a few
// hundred characters of a caption anyway.

#include <cstddef>
#include <string_view>

namespace vantrel {

inline constexpr std::size_t kMaxCaptionChars = 1024;

// The number of UTF-16 code units of `title` the caption shows: all of it up
// to kMaxCaptionChars, else kMaxCaptionChars, one fewer where that would split
// a surrogate pair.
std::size_t CaptionLength(std::u16string_view title);

// The same for any bound: all of `text` up to `max` code units, else `max`,
// one fewer where that would split a surrogate pair.
std::size_t CutLength(std::u16string_view text, std::size_t max);

}  // namespace vantrel
