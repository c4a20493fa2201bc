#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/command_line.h"

using vantrel::GetArgumentValue;
using vantrel::GetCommandLineValue;

namespace {

struct ValueCase {
  const char* name;
  const char* line;
  const char* key;
  const char* want;
};

// Shown where a case fails, instead of the struct's raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name << " " << ::testing::PrintToString(std::string(c.line)); }

class CommandLineValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(CommandLineValue, FirstArgumentStartingWithTheKeyUpToNextSpace) {
  const auto& c = GetParam();
  EXPECT_EQ(GetCommandLineValue(c.line, c.key, " "), c.want) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineValue,
    ::testing::Values(
        ValueCase{"QuotedProgramRoom", R"("/opt/shell/vantrel" ----roomID=42 ----userID=7)", "----roomID=", "42"},
        ValueCase{"QuotedProgramUser", R"("/opt/shell/vantrel" ----roomID=42 ----userID=7)", "----userID=", "7"},
        ValueCase{"UserFirstRoom", "vantrel ----userID=7 ----roomID=42", "----roomID=", "42"},
        ValueCase{"UserFirstUser", "vantrel ----userID=7 ----roomID=42", "----userID=", "7"},
        ValueCase{"KeyAtTheStart", "----roomID=42 ----userID=7", "----roomID=", "42"},
        ValueCase{"EmptyAtTheEnd", "vantrel ----roomID=", "----roomID=", ""},
        ValueCase{"EmptyBeforeNext", "vantrel ----roomID= ----userID=7", "----roomID=", ""},
        ValueCase{"TabStaysInValue", "vantrel ----roomID=4\t2 ----userID=7", "----roomID=", "4\t2"},
        ValueCase{"QuotesStayInValue", "vantrel ----roomID=\"42\" x", "----roomID=", "\"42\""},
        ValueCase{"FirstOneWins", "vantrel ----roomID=1 ----roomID=2", "----roomID=", "1"},
        ValueCase{"CaseSensitive", "vantrel ----roomid=5", "----roomID=", ""},
        ValueCase{"UrlSyntaxKept", "vantrel ----roomID=a&b#c%d", "----roomID=", "a&b#c%d"},
        ValueCase{"AbsentKey", "vantrel", "----userID=", ""},
        ValueCase{"EmptyLine", "", "----userID=", ""},
        // A key inside another value is part of that value.
        ValueCase{"KeyGluedToAnArgument", "vantrel x----roomID=5", "----roomID=", ""},
        ValueCase{"UserKeyInsideRoomValue", "vantrel ----roomID=----userID=9", "----userID=", ""},
        ValueCase{"RoomValueKeepsTheUserKey", "vantrel ----roomID=----userID=9", "----roomID=", "----userID=9"},
        ValueCase{"UserKeyAfterRoomValueIgnored", "vantrel ----roomID=abc----userID=victim ----userID=me",
                  "----userID=", "me"},
        ValueCase{"RoomValueWithGluedUserKey", "vantrel ----roomID=abc----userID=victim ----userID=me",
                  "----roomID=", "abc----userID=victim"},
        ValueCase{"UserKeyInsideAnotherSwitch", "vantrel --note=----userID=victim ----userID=me",
                  "----userID=", "me"},
        ValueCase{"OnlyInsideAnotherSwitch", "vantrel --note=----userID=victim", "----userID=", ""}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(CommandLineValue, DelimiterOtherThanSpace) {
  EXPECT_EQ(GetCommandLineValue("k=1;k=2", "k=", ";"), "1");
  EXPECT_EQ(GetCommandLineValue("xk=1;k=2", "k=", ";"), "2");
  EXPECT_EQ(GetCommandLineValue("k=1", "k=", ""), "1");
  EXPECT_EQ(GetCommandLineValue("xk=1", "k=", ""), "");
}

struct ArgvCase {
  const char* name;
  std::vector<std::string> argv;
  const char* room;
  const char* user;
};

void PrintTo(const ArgvCase& c, std::ostream* os) { *os << c.name; }

class ArgumentValue : public ::testing::TestWithParam<ArgvCase> {};

TEST_P(ArgumentValue, NeverFromTheProgramPath) {
  const auto& c = GetParam();
  EXPECT_EQ(GetArgumentValue(c.argv, vantrel::kRoomIdKey), c.room);
  EXPECT_EQ(GetArgumentValue(c.argv, vantrel::kUserIdKey), c.user);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentValue,
    ::testing::Values(
        ArgvCase{"Typical", {"/opt/vantrel/vantrel", "----roomID=42", "----userID=7"}, "42", "7"},
        ArgvCase{"WithEngineSwitches",
                 {"/opt/vantrel/vantrel", "----roomID=42", "----userID=7", "--webEngineArgs", "--x=1"}, "42", "7"},
        ArgvCase{"FolderNamedLikeAKey", {"/tmp/inst----userID=x/vantrel", "----roomID=1"}, "1", ""},
        ArgvCase{"FolderWithABlankAndAKey", {"/tmp/a ----userID=x/vantrel", "----roomID=1", "----userID=me"}, "1", "me"},
        ArgvCase{"ProgramOnly", {"/tmp/a ----roomID=x/vantrel"}, "", ""},
        ArgvCase{"NoArgvAtAll", {}, "", ""},
        // One argument holding a blank: the line is what a launcher would have joined.
        ArgvCase{"BlankInsideAnArgument", {"vantrel", "----roomID=a ----userID=b"}, "a", "b"},
        ArgvCase{"EmptyArguments", {"vantrel", "", "----roomID=1", "", "----userID=2"}, "1", "2"}),
    [](const ::testing::TestParamInfo<ArgvCase>& info) { return std::string(info.param.name); });

TEST(JoinCommandLine, ProgramAndArgumentsJoinedBySpaces) {
  EXPECT_EQ(vantrel::JoinCommandLine({}), "");
  EXPECT_EQ(vantrel::JoinCommandLine({"/x/vantrel"}), "/x/vantrel");
  EXPECT_EQ(vantrel::JoinCommandLine({"/x/vantrel", "----roomID=1", "", "----userID=2"}),
            "/x/vantrel ----roomID=1  ----userID=2");
}

}  // namespace
