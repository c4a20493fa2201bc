/*
 * Finds where UTF-16 text can be cut by looking only at the two units around the bound.
 */
#include "window/caption_text.h"

namespace vantrel {

std::size_t CutLength(std::u16string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  if (max == 0) return 0;
  const char16_t last = text[max - 1];
  // max is below text.size() here, so this index exists.
  const char16_t next = text[max];
  const bool splitsPair = last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF;
  return splitsPair ? max - 1 : max;
}

std::size_t CaptionLength(std::u16string_view title) { return CutLength(title, kMaxCaptionChars); }

}  // namespace vantrel
