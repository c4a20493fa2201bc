// The whole input is read four ways: as a wire-form argument list, as a list of
// entries to encode, as UTF-8 and as UTF-16 (little-endian byte pairs).

#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/exec_message.h"
#include "tests/fuzz/fuzz_check.h"
#include "text/utf8.h"
#include "window/host_command.h"

using namespace vantrel;

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Well-formed UTF-8 after the Unicode standard's table of byte ranges.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  auto in = [&text](std::size_t at, unsigned lo, unsigned hi) {
    if (at >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= lo && c <= hi;
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (c <= 0x7F) {
      length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = in(i + 1, 0x80, 0xBF) ? 2 : 0;
    } else if (c == 0xE0 || c == 0xED || (c >= 0xE1 && c <= 0xEF)) {
      const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = c == 0xED ? 0x9F : 0xBF;
      length = in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
      length = in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (IsSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

std::u16string WithLoneSurrogatesReplaced(std::u16string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (IsSurrogate(text[i])) {
      text[i] = u'\uFFFD';
    }
  }
  return text;
}

// Decodes a literal made by JsonString; nothing when it is not valid JSON.
std::optional<std::string> ParseJsonString(std::string_view json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  json = json.substr(1, json.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x20 || c == '"') return std::nullopt;
    if (c != '\\') {
      out += json[i];
      continue;
    }
    if (++i == json.size()) return std::nullopt;
    switch (json[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        if (i + 4 >= json.size()) return std::nullopt;
        const std::string hex(json.substr(i + 1, 4));
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
        const unsigned long unit = std::stoul(hex, nullptr, 16);
        // Only control characters need this form; anything else would be a
        // change of encoding the caller did not ask for.
        if (unit >= 0x20) return std::nullopt;
        out += static_cast<char>(unit);
        i += 4;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

bool IsWireByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '%' || c == '&';
}

// Only the exact pair closes, whatever else the page sends along.
void CheckHostCommand(const std::vector<ExecEntry>& entries) {
  const auto command = HostCommandFromEntries(entries);
  FUZZ_CHECK(command.has_value() == (entries.size() <= kMaxHostCommandEntries));
  if (!command) return;
  const bool closes = entries.size() >= 2 && entries[0] == "VizadOD" && entries[1] == "close";
  FUZZ_CHECK((DecideHostCommand(*command) == HostAction::Close) == closes);
  const std::u16string* fields[] = {&command->path, &command->command, &command->txt, &command->json};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string expected = i < entries.size() && entries[i] ? *entries[i] : std::string();
    if (IsWellFormedUtf8(expected)) FUZZ_CHECK(Utf16ToUtf8(*fields[i]) == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A view of libFuzzer's own buffer, so that a read past the end is caught.
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A call's address: only "vantrel:" addresses, and their parts rebuild it.
  if (const auto address = ParseBridgeAddress(text)) {
    FUZZ_CHECK(text.substr(0, 8) == "vantrel:");
    FUZZ_CHECK(address->name.find('?') == std::string_view::npos);
    const std::string rebuilt = "vantrel:" + std::string(address->name) +
                                (text.size() > 8 + address->name.size() ? "?" + std::string(address->query) : "");
    FUZZ_CHECK(rebuilt == text);
  } else {
    FUZZ_CHECK(text.substr(0, 8) != "vantrel:");
  }

  // Whatever the page's transport delivers.
  if (const auto decoded = DecodeExecEntries(text)) {
    const auto again = DecodeExecEntries(EncodeExecEntries(*decoded));
    FUZZ_CHECK(again && *again == *decoded);
    CheckHostCommand(*decoded);
  }

  // Entries the page may send: each a string or a non-string, any bytes.
  {
    FuzzedDataProvider input(data, size);
    std::vector<ExecEntry> entries;
    while (input.remaining_bytes() > 0) {
      if (input.ConsumeBool()) {
        entries.emplace_back(std::nullopt);
      } else {
        entries.emplace_back(input.ConsumeRandomLengthString());
      }
    }
    const std::string wire = EncodeExecEntries(entries);
    for (const char c : wire) FUZZ_CHECK(IsWireByte(c));
    const auto decoded = DecodeExecEntries(wire);
    FUZZ_CHECK(decoded && *decoded == entries);
    CheckHostCommand(entries);
  }

  // Text from the page as UTF-8.
  {
    const std::u16string utf16 = Utf8ToUtf16(text);
    FUZZ_CHECK(!HasUnpairedSurrogate(utf16));
    FUZZ_CHECK(utf16.size() <= text.size());
    const std::string back = Utf16ToUtf8(utf16);
    FUZZ_CHECK(IsWellFormedUtf8(back));
    if (IsWellFormedUtf8(text)) {
      FUZZ_CHECK(back == text);
    } else {
      FUZZ_CHECK(utf16.find(u'\uFFFD') != std::u16string::npos);
    }
  }

  // Text from the host as UTF-16, lone surrogates included.
  {
    std::u16string utf16;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      utf16 += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    const std::string utf8 = Utf16ToUtf8(utf16);
    FUZZ_CHECK(IsWellFormedUtf8(utf8));
    FUZZ_CHECK(Utf8ToUtf16(utf8) == WithLoneSurrogatesReplaced(utf16));
  }

  // A JSON string literal carries any bytes back unchanged.
  {
    const auto parsed = ParseJsonString(JsonString(text));
    FUZZ_CHECK(parsed && *parsed == text);
  }
  return 0;
}
