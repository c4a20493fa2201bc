/*
 * Turns page calls into typed entries and answers back into JSON. A call address is split into
 * name and query, the query is decoded into entries, and these become a host command whose fields
 * are UTF-16. The functions share no state, and text that breaks the wire form yields nullopt
 * instead of a partial result.
 */
#include "bridge/exec_message.h"

#include "text/percent_encoding.h"
#include "text/utf8.h"

namespace vantrel {

// Both parts are views into the caller's text, so that text must outlive the result. Only the
// first '?' splits: "vantrel:exec?sa&n" gives the name "exec" and the query "sa&n".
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
    // The "s" keeps an empty string apart from a null entry: {"", null} becomes "s&n".
    out += entries[i] ? "s" + PercentEncode(*entries[i]) : "n";
  }
  return out;
}

std::optional<std::vector<ExecEntry>> DecodeExecEntries(std::string_view query) {
  std::vector<ExecEntry> entries;
  // Without this, the loop would see one empty item and refuse a call that has no arguments.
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
      // An empty item ends here too, so "sa&" and "sa&&n" are refused as a whole.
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

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be taken for control
    // characters below 0x20.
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
