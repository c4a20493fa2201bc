#include <gtest/gtest.h>

#include "window/host_command.h"

using namespace vantrel;

struct DecisionCase {
  std::u16string path;
  std::u16string command;
  HostAction want;
};

class HostCommandDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(HostCommandDecision, OnlyTheExactClosePairCloses) {
  const auto& c = GetParam();
  EXPECT_EQ(DecideHostCommand({c.path, c.command, u"txt", u"{}"}), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandDecision,
    ::testing::Values(DecisionCase{u"VizadOD", u"close", HostAction::Close},
                      DecisionCase{u"VizadOD", u"Close", HostAction::None},
                      DecisionCase{u"VizadOD", u"close ", HostAction::None},
                      DecisionCase{u"vizadod", u"close", HostAction::None},
                      DecisionCase{u"VizadOD ", u"close", HostAction::None},
                      DecisionCase{u"close", u"VizadOD", HostAction::None},
                      DecisionCase{u"VizadOD", u"", HostAction::None},
                      DecisionCase{u"", u"", HostAction::None},
                      DecisionCase{std::u16string(u"VizadOD\0", 8), u"close", HostAction::None},
                      DecisionCase{u"Other", u"close", HostAction::None}));
