#include <gtest/gtest.h>

#include "window/command_line.h"

using vantrel::GetCommandLineValue;

struct ValueCase {
  const char* line;
  const char* key;
  const char* want;
};

class CommandLineValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CommandLineValue, FirstOccurrenceUpToNextSpace) {
  const auto& c = GetParam();
  EXPECT_EQ(GetCommandLineValue(c.line, c.key, " "), c.want) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineValue,
    ::testing::Values(
        ValueCase{R"("/opt/shell/vantrel" ----roomID=42 ----userID=7)", "----roomID=", "42"},
        ValueCase{R"("/opt/shell/vantrel" ----roomID=42 ----userID=7)", "----userID=", "7"},
        ValueCase{"vantrel ----userID=7 ----roomID=42", "----roomID=", "42"},
        ValueCase{"vantrel ----userID=7 ----roomID=42", "----userID=", "7"},
        ValueCase{"vantrel ----roomID=", "----roomID=", ""},
        ValueCase{"vantrel ----roomID= ----userID=7", "----roomID=", ""},
        ValueCase{"vantrel ----roomID=4\t2 ----userID=7", "----roomID=", "4\t2"},
        ValueCase{"vantrel ----roomID=\"42\" x", "----roomID=", "\"42\""},
        ValueCase{"vantrel ----roomID=1 ----roomID=2", "----roomID=", "1"},
        ValueCase{"vantrel ----roomid=5", "----roomID=", ""},
        ValueCase{"vantrel x----roomID=5", "----roomID=", "5"},
        ValueCase{"vantrel ----roomID=a&b#c%d", "----roomID=", "a&b#c%d"},
        ValueCase{"vantrel ----roomID=----userID=9", "----userID=", "9"},
        ValueCase{"vantrel", "----userID=", ""},
        ValueCase{"", "----userID=", ""}));

TEST(CommandLineValue, DelimiterOtherThanSpace) {
  EXPECT_EQ(GetCommandLineValue("k=1;k=2", "k=", ";"), "1");
  EXPECT_EQ(GetCommandLineValue("k=1", "k=", ""), "1");
}

TEST(JoinCommandLine, ProgramAndArgumentsJoinedBySpaces) {
  EXPECT_EQ(vantrel::JoinCommandLine({}), "");
  EXPECT_EQ(vantrel::JoinCommandLine({"/x/vantrel"}), "/x/vantrel");
  EXPECT_EQ(vantrel::JoinCommandLine({"/x/vantrel", "----roomID=1", "", "----userID=2"}),
            "/x/vantrel ----roomID=1  ----userID=2");
}
