#pragma once
// UTF-8 as Unicode defines it: the shortest form of each code point, no
// surrogates, nothing past U+10FFFF. Every reader of page or launcher text
// that must tell characters apart goes through DecodeUtf8At, so they all agree
// on what is a character and what is an ill-formed byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

struct Utf8Char {
  std::size_t length;  // bytes taken; 0 when the bytes at that place are ill-formed
  char32_t code;
};

// The character that starts at byte `at` (< text.size()) of `text`. An
// ill-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF, a cut sequence) gives length 0: readers
// replace that one byte and go on with the next.
Utf8Char DecodeUtf8At(std::string_view text, std::size_t at);

void AppendUtf8(std::string& out, char32_t code);

// UTF-8 to UTF-16; every ill-formed byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace vantrel
