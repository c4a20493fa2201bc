#include "bridge/exec_message.h"

#include "window/percent_encoding.h"

namespace vantrel {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<BridgeAddress> ParseBridgeAddress(std::string_view address) {
  constexpr std::string_view kPrefix = "vantrel:";
  if (address.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  address.remove_prefix(kPrefix.size());
  const auto mark = address.find('?');
  if (mark == std::string_view::npos) return BridgeAddress{address, {}};
  return BridgeAddress{address.substr(0, mark), address.substr(mark + 1)};
}

std::string EncodeExecEntries(const std::vector<ExecEntry>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '&';
    out += entries[i] ? "s" + PercentEncode(*entries[i]) : "n";
  }
  return out;
}

std::optional<std::vector<ExecEntry>> DecodeExecEntries(std::string_view query) {
  std::vector<ExecEntry> entries;
  if (query.empty()) return entries;
  std::size_t begin = 0;
  while (true) {
    const auto end = query.find('&', begin);
    const auto item = query.substr(begin, end == std::string_view::npos ? std::string_view::npos
                                                                        : end - begin);
    if (item == "n") {
      entries.emplace_back(std::nullopt);
    } else if (!item.empty() && item.front() == 's') {
      auto text = PercentDecode(item.substr(1));
      if (!text) return std::nullopt;
      entries.emplace_back(std::move(*text));
    } else {
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return entries;
}

std::optional<HostCommand> HostCommandFromEntries(const std::vector<ExecEntry>& entries) {
  if (entries.size() > kMaxHostCommandEntries) return std::nullopt;
  auto field = [&entries](std::size_t i) {
    return i < entries.size() && entries[i] ? Utf8ToUtf16(*entries[i]) : std::u16string();
  };
  return HostCommand{field(0), field(1), field(2), field(3)};
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    std::size_t length = 0;
    char32_t min = 0;
    if (c < 0x80) {
      cp = c, length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F, length = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F, length = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07, length = 4, min = 0x10000;
    }
    bool ok = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (ok && length > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
    }
    if (!ok) {
      // Replace one byte and resynchronise on the next.
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string BridgeAnswerJson(const BridgeAnswer& answer, std::string_view json) {
  return "[" + std::to_string(answer.status) + "," + JsonString(answer.txt) + "," +
         JsonString(json) + "]";
}

}  // namespace vantrel
