/*
 * Pins down the text format that carries a script's call to the host and the answer back.
 * ParseBridgeAddress splits an address into name and query, DecodeExecEntries turns the query into
 * nullable strings, and HostCommandFromEntries maps those by position to path, command, txt and
 * json. BridgeAnswerJson builds the reply. Encoder and decoder must change together, since the
 * round trip and the literal wire strings are both checked.
 */
#include <gtest/gtest.h>

#include "bridge/exec_message.h"

using namespace vantrel;

using Entries = std::vector<ExecEntry>;

TEST(ExecEntries, RoundTripKeepsCountOrderAndNulls) {
  // No entries, one empty string and one null must stay three different lists. The string with a
  // NUL byte is given its length, because a plain literal would end at that byte.
  const std::vector<Entries> cases = {
      {},
      {std::string()},
      {std::nullopt},
      {std::string("VizadOD"), std::string("close")},
      {std::nullopt, std::string("x"), std::nullopt, std::nullopt},
      {std::string("a&b=c%d+e#f"), std::string("\xC3\xA9\xF0\x9F\x98\x80"), std::string("\n\t\0", 3)},
      Entries(10, std::string("s")),
  };
  for (const auto& entries : cases) {
    const auto decoded = DecodeExecEntries(EncodeExecEntries(entries));
    ASSERT_TRUE(decoded) << EncodeExecEntries(entries);
    EXPECT_EQ(*decoded, entries) << EncodeExecEntries(entries);
  }
}

// An entry is "s" plus its percent-encoded text, or a lone "n" for null, and "&" separates
// entries. The marker is what tells {""}, written "s", from {}, written "".
TEST(ExecEntries, WireForm) {
  EXPECT_EQ(EncodeExecEntries({}), "");
  EXPECT_EQ(EncodeExecEntries({std::string()}), "s");
  EXPECT_EQ(EncodeExecEntries({std::string("VizadOD"), std::string("close"), std::nullopt}),
            "sVizadOD&sclose&n");
  EXPECT_EQ(EncodeExecEntries({std::string("a b&")}), "sa%20b%26");
}

TEST(ExecEntries, DecodesWhatTheEngineLeavesUnescaped) {
  // The engine may leave some bytes of encodeURIComponent's output or
  // re-encode others; both read the same.
  EXPECT_EQ(DecodeExecEntries("sa'b(c)!*"), (Entries{std::string("a'b(c)!*")}));
  EXPECT_EQ(DecodeExecEntries("s%27"), (Entries{std::string("'")}));
  // A plus sign is literal here, unlike in form encoding, where it would mean a blank.
  EXPECT_EQ(DecodeExecEntries("s+"), (Entries{std::string("+")}));
}

// One bad entry refuses the whole query. "s&" fails because the entry after the separator has no
// marker, "n1" because a null carries no text, and "s%4" because an escape needs two hex digits.
TEST(ExecEntries, MalformedTextIsRefused) {
  for (const char* query : {"x", "&", "s&", "&s", "nn", "n1", "s%", "s%4", "s%G1", "S", "s&&s"}) {
    EXPECT_FALSE(DecodeExecEntries(query)) << query;
  }
}

struct ReceiptCase {
  const char* name;
  Entries entries;
  std::optional<HostCommand> want;
};

// Shown where a case fails, instead of the struct's raw bytes.
void PrintTo(const ReceiptCase& c, std::ostream* os) { *os << c.name; }

class HostCommandReceipt : public ::testing::TestWithParam<ReceiptCase> {};

TEST_P(HostCommandReceipt, AtMostFourEntriesAbsentOrNullAreEmpty) {
  const auto got = HostCommandFromEntries(GetParam().entries);
  ASSERT_EQ(got.has_value(), GetParam().want.has_value());
  // Both sides are empty here, so neither may be dereferenced below.
  if (!got) return;
  EXPECT_EQ(got->path, GetParam().want->path);
  EXPECT_EQ(got->command, GetParam().want->command);
  EXPECT_EQ(got->txt, GetParam().want->txt);
  EXPECT_EQ(got->json, GetParam().want->json);
}

const std::string S(const char* s) { return s; }

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandReceipt,
    ::testing::Values(
        ReceiptCase{"none", {}, HostCommand{}},
        ReceiptCase{"two", {S("VizadOD"), S("close")}, HostCommand{u"VizadOD", u"close", u"", u""}},
        ReceiptCase{"four", {S("p"), S("c"), S("t"), S("{}")}, HostCommand{u"p", u"c", u"t", u"{}"}},
        ReceiptCase{"nullPath", {std::nullopt, S("c"), S("t"), S("j")}, HostCommand{u"", u"c", u"t", u"j"}},
        ReceiptCase{"allNull", Entries(4, std::nullopt), HostCommand{}},
        ReceiptCase{"five", Entries(5, S("x")), std::nullopt},
        ReceiptCase{"many", Entries(100, std::nullopt), std::nullopt},
        ReceiptCase{"utf8", {S("\xC3\xA9\xF0\x9F\x98\x80")}, HostCommand{u"\u00E9\U0001F600", u"", u"", u""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeAnswer, JsonArrayTheScriptReads) {
  EXPECT_EQ(BridgeAnswerJson(kDelivered), R"([200,"delivered",""])");
  // The payload travels as a quoted string inside the array, not as a nested object, so the script
  // gets the text {"k":1} and has to parse it separately.
  EXPECT_EQ(BridgeAnswerJson({1, "a\"b\\c\n\x01"}, "{\"k\":1}"),
            R"([1,"a\"b\\c\n\u0001","{\"k\":1}"])");
}

TEST(BridgeAddress, NameAndEntries) {
  const auto exec = ParseBridgeAddress("vantrel:exec?sVizadOD&sclose");
  ASSERT_TRUE(exec);
  EXPECT_EQ(exec->name, "exec");
  EXPECT_EQ(exec->query, "sVizadOD&sclose");
  const auto bare = ParseBridgeAddress("vantrel:test");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "test");
  EXPECT_EQ(bare->query, "");
  EXPECT_EQ(ParseBridgeAddress("vantrel:exec?")->query, "");
  // Only the first question mark separates name from query; later ones belong to the query.
  EXPECT_EQ(ParseBridgeAddress("vantrel:exec?a?b")->query, "a?b");
  for (const char* other : {"", "vantrel", "http://x/exec?s", "VANTREL:exec?s", " vantrel:exec"}) {
    EXPECT_FALSE(ParseBridgeAddress(other)) << other;
  }
}
