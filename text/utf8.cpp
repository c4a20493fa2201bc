/*
 * Converts text between UTF-8 and UTF-16, replacing what is ill-formed instead of failing.
 * Utf8ToUtf16 steps through the bytes with DecodeUtf8At and advances by the length it returns, or
 * by one byte when that is 0. Utf16ToUtf8 joins surrogate pairs into code points and has
 * AppendUtf8 write each one.
 */
#include "text/utf8.h"

namespace vantrel {

Utf8Char DecodeUtf8At(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  constexpr Utf8Char kIllFormed{0, 0};
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if (lead < 0x80) return {1, lead};
  // C0 and C1 could start only overlong forms, and F5 upwards only values past U+10FFFF, so
  // neither range counts as a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return kIllFormed;
  }
  // With at below text.size() the subtraction cannot wrap, and the check keeps the loop's reads
  // inside the view.
  if (length > text.size() - at) return kIllFormed;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return kIllFormed;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  // The lead byte alone does not rule out overlong forms: E0 80 AF gives 0x2F, below the 0x800
  // minimum for three bytes.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kIllFormed;
  return {length, code};
}

// Does no checking of its own: code must be a valid code point, which Utf16ToUtf8 ensures by
// replacing unpaired surrogates first.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: one byte yields at most one UTF-16 unit, and four bytes yield
  // two.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8At(text, i);
    if (c.length == 0) {
      // One byte replaced; the next may start a character again.
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (c.code >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give
      // DE00.
      const char32_t v = c.code - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(c.code);
    }
    i += c.length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Skips the low surrogate just joined; the loop's own increment skips the high one.
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

}  // namespace vantrel
