#pragma once
// The "exec" message between a page's script context and the host, as it
// travels over the bridge's transport, and the answer the page gets back.
//
// Wire form of the argument list (the query of a bridge request): the entries
// joined by '&', each either "n" (the page passed something that is not a
// string) or "s" followed by the string's UTF-8 bytes, percent-encoded.
// No entries at all is the empty text. The page side encodes with
// encodeURIComponent, which never leaves a literal '&' in an entry.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/host_command.h"

namespace vantrel {

// One argument of a page call: a string, or nothing for any other value.
using ExecEntry = std::optional<std::string>;

// The transport cannot carry more than the engine's URL limit.
inline constexpr std::size_t kMaxBridgeRequestBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxHostCommandEntries = 4;

// The answer of a bridge call, as the page's script reads it: [status, txt, json].
struct BridgeAnswer {
  int status;
  std::string_view txt;
};
inline constexpr BridgeAnswer kDelivered{200, "delivered"};
inline constexpr BridgeAnswer kTestAnswered{200, "ok"};  // testApi: the host is there
inline constexpr BridgeAnswer kScreenTicket{200, "screen"};  // json: the frames' address
inline constexpr BridgeAnswer kRefusedMalformed{400, "refused: malformed message"};
inline constexpr BridgeAnswer kRefusedNoUserAction{403, "refused: no user action"};
inline constexpr BridgeAnswer kRefusedTooLarge{413, "refused: message too large"};
inline constexpr BridgeAnswer kRefusedTooManyArguments{422, "refused: more than four arguments"};
inline constexpr BridgeAnswer kRunNotSupported{501, "refused: no host request is served"};
inline constexpr BridgeAnswer kHostUnavailable{503, "refused: host unavailable"};

// A bridge call's address: "vantrel:<name>?<entries>" (the '?' may be left
// out when there are no entries).
struct BridgeAddress {
  std::string_view name;
  std::string_view query;
};
std::optional<BridgeAddress> ParseBridgeAddress(std::string_view address);

std::string EncodeExecEntries(const std::vector<ExecEntry>& entries);

// Nothing when the text is not in the wire form above.
std::optional<std::vector<ExecEntry>> DecodeExecEntries(std::string_view query);

// The host command of an accepted message: at most four entries, an absent or
// null entry giving the empty string. Nothing for five entries or more.
std::optional<HostCommand> HostCommandFromEntries(const std::vector<ExecEntry>& entries);

// JSON text of [status, "txt", "json"].
std::string BridgeAnswerJson(const BridgeAnswer& answer, std::string_view json = {});

// Quotes and escapes a UTF-8 text as a JSON string literal.
std::string JsonString(std::string_view text);

}  // namespace vantrel
