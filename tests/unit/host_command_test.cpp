/*
 * Checks that DecideHostCommand answers Close for one exact pair of path and command and None for
 * the near misses listed. The table varies case, blanks, order and length, so a comparison that
 * trims, folds case or matches prefixes fails here.
 */
#include <gtest/gtest.h>

#include "window/host_command.h"

using namespace vantrel;

struct DecisionCase {
  // Becomes part of the test's name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  std::u16string path;
  std::u16string command;
  HostAction want;
};

// Shown where a case fails, instead of the struct's raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class HostCommandDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(HostCommandDecision, OnlyTheExactClosePairCloses) {
  const auto& c = GetParam();
  // txt and json hold the same non-empty values in each case, so the result can differ only
  // through path and command.
  EXPECT_EQ(DecideHostCommand({c.path, c.command, u"txt", u"{}"}), c.want);
}

// PathWithNul passes the length 8 to keep the NUL after the seven letters; a comparison stopping
// at NUL would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandDecision,
    ::testing::Values(DecisionCase{"ExactPair", u"VizadOD", u"close", HostAction::Close},
                      DecisionCase{"CommandCapitalised", u"VizadOD", u"Close", HostAction::None},
                      DecisionCase{"CommandTrailingBlank", u"VizadOD", u"close ", HostAction::None},
                      DecisionCase{"PathLowerCase", u"vizadod", u"close", HostAction::None},
                      DecisionCase{"PathTrailingBlank", u"VizadOD ", u"close", HostAction::None},
                      DecisionCase{"Swapped", u"close", u"VizadOD", HostAction::None},
                      DecisionCase{"NoCommand", u"VizadOD", u"", HostAction::None},
                      DecisionCase{"Empty", u"", u"", HostAction::None},
                      DecisionCase{"PathWithNul", std::u16string(u"VizadOD\0", 8), u"close", HostAction::None},
                      DecisionCase{"OtherPath", u"Other", u"close", HostAction::None}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });
