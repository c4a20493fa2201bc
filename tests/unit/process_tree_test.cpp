/*
 * Tests reading parent links out of /proc and walking them as a tree. Single stat lines are parsed
 * first. Then a fixture writes a small process table to a temporary folder, so the expected
 * children and descendants are known exactly. The last tests use a hand-made table with a loop and
 * the live /proc.
 */
#include "window/process_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

struct StatCase {
  const char* name;
  const char* line;
  // Holds nullopt where the line yields no parent.
  std::optional<pid_t> want;
};
void PrintTo(const StatCase& c, std::ostream* os) { *os << c.name; }

class StatParent : public ::testing::TestWithParam<StatCase> {};
TEST_P(StatParent, ParentFollowsTheLastParenthesis) {
  EXPECT_EQ(vantrel::ParentFromStat(GetParam().line), GetParam().want) << GetParam().line;
}
// A process name may itself hold blanks and parentheses, so only the last closing one ends it. In
// the second line the name is "a) S 9 (b) ", and the parent is 11, not the 9 inside the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatParent,
    ::testing::Values(StatCase{"plain", "42 (vantrel) S 7 42 42 0 -1", 7},
                      StatCase{"blanks_and_parentheses_in_the_name", "43 (a) S 9 (b) ) R 11 43 0", 11},
                      StatCase{"zombie", "44 (QtWebEngineProc) Z 1 44", 1},
                      StatCase{"no_parenthesis", "45 vantrel S 7", std::nullopt},
                      StatCase{"cut_after_the_state", "46 (x) S", std::nullopt},
                      StatCase{"not_a_number", "47 (x) S abc 1", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A /proc of a few processes: 10 has the children 11 and 12, 12 has 13;
// 20 is another tree; "self" and a folder without a stat are no processes.
class ProcessTable : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("vantrel-proc-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    Add(10, "(shell) S 1");
    Add(11, "(zygote) S 10");
    // The name contains ") (", so this entry also takes the last-parenthesis rule through the
    // folder reader; a wrong parent here would cut 12 and 13 out of the tree.
    Add(12, "(zy) (gote) S 10");
    Add(13, "(renderer) S 12");
    Add(20, "(other) S 1");
    std::filesystem::create_directories(root_ / "self");
    std::filesystem::create_directories(root_ / "30");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // The caller gives name, state and parent; the pid goes in front and two filler fields follow.
  // The temporary stream closes at the end of its statement, so the file is complete before it is
  // read.
  void Add(pid_t pid, const std::string& rest) {
    std::filesystem::create_directories(root_ / std::to_string(pid));
    std::ofstream(root_ / std::to_string(pid) / "stat") << pid << " " << rest << " 0 0\n";
  }
  // Sorting keeps the tests independent of the order in which folders are listed or the tree is
  // walked.
  static std::vector<pid_t> Sorted(std::vector<pid_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::filesystem::path root_;
};

TEST_F(ProcessTable, DescendantsAreTheWholeTreeBelowTheRootAndNothingElse) {
  const auto links = vantrel::ReadProcessLinks(root_.string());
  // Five links for five stat files: "self" and 30 add none.
  EXPECT_EQ(links.size(), 5u);
  EXPECT_EQ(Sorted(vantrel::DescendantsOf(links, 10)), (std::vector<pid_t>{11, 12, 13}));
  EXPECT_EQ(Sorted(vantrel::ChildrenOf(links, 10)), (std::vector<pid_t>{11, 12}));
  EXPECT_TRUE(vantrel::DescendantsOf(links, 13).empty());
  EXPECT_TRUE(vantrel::ReadProcessLinks((root_ / "missing").string()).empty());
}

// 2 and 3 name each other as parent, so a walk that follows links blindly would never end. From 1
// only 4 is reachable; from 2 just the length is bounded, here by 3 + 1 = 4.
TEST(ProcessTree, ALoopInATableReadWhilePidsAreReusedEnds) {
  const std::vector<vantrel::ProcessLink> links{{2, 3}, {3, 2}, {4, 1}};
  EXPECT_TRUE(vantrel::DescendantsOf(links, 1) == std::vector<pid_t>{4});
  EXPECT_LE(vantrel::DescendantsOf(links, 2).size(), links.size() + 1);
}

TEST(ProcessTree, ThisProcessIsAChildOfItsParentInTheRealProc) {
  const auto children = vantrel::Children(getppid());
  EXPECT_NE(std::find(children.begin(), children.end(), getpid()), children.end());
}

}  // namespace
