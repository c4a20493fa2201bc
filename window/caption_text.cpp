#include "window/caption_text.h"

namespace vantrel {

std::size_t CaptionLength(std::u16string_view title) {
  if (title.size() <= kMaxCaptionChars) return title.size();
  const char16_t last = title[kMaxCaptionChars - 1];
  const char16_t next = title[kMaxCaptionChars];
  const bool splitsPair = last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF;
  return splitsPair ? kMaxCaptionChars - 1 : kMaxCaptionChars;
}

}  // namespace vantrel
