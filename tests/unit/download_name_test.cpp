#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "client/download_name.h"

using namespace vantrel;

struct NameCase {
  const char* rule;
  std::string suggested;
  std::string want;
};

// Shown where a case fails and in the test's name, instead of the struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.rule; }

class SafeName : public ::testing::TestWithParam<NameCase> {};

// The rule, as a test name: "parent folder" -> "parent_folder".
std::string RuleName(const ::testing::TestParamInfo<NameCase>& info) {
  std::string name = info.param.rule;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

TEST_P(SafeName, StaysAPlainVisibleFileInTheFolder) {
  const auto& c = GetParam();
  EXPECT_EQ(SafeDownloadName(c.suggested), c.want) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeName,
    ::testing::Values(
        NameCase{"plain", "report.pdf", "report.pdf"},
        NameCase{"parent folder", "../x", "x"},
        NameCase{"parents deep", "../../../home/u/.bashrc", "bashrc"},
        NameCase{"absolute path", "/etc/passwd", "passwd"},
        NameCase{"backslash path", "a\\b", "b"},
        NameCase{"windows path", "C:\\Users\\u\\evil.exe", "evil.exe"},
        NameCase{"trailing slash", "dir/", "download"},
        NameCase{"hidden file", ".bashrc", "bashrc"},
        NameCase{"dots and blanks in front", " . .profile", "profile"},
        NameCase{"empty", "", "download"},
        NameCase{"dot", ".", "download"},
        NameCase{"dot dot", "..", "download"},
        NameCase{"only dots", "....", "download"},
        NameCase{"blanks", "   ", "download"},
        NameCase{"trailing blanks", "notes.txt  ", "notes.txt"},
        NameCase{"NUL inside", std::string("a\0b.txt", 7), "a_b.txt"},
        NameCase{"newline and tab", "a\nb\tc", "a_b_c"},
        NameCase{"DEL and C1", "a\x7F" "b\xC2\x85" "c", "a_b_c"},
        NameCase{"escape sequence", "\x1B[31mred", "_[31mred"},
        NameCase{"right-to-left override", "invoice\xE2\x80\xAE" "fdp.exe", "invoice_fdp.exe"},
        NameCase{"isolate marks", "a\xE2\x81\xA6" "b\xE2\x81\xA9", "a_b_"},
        NameCase{"invalid UTF-8", "a\xFF\xFE" "b", "a__b"},
        NameCase{"overlong slash", "a\xC0\xAF" "b", "a__b"},
        NameCase{"surrogate half", "a\xED\xA0\x80" "b", "a___b"},
        NameCase{"unicode kept", "Bericht \xC3\xBC" "ber \xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x93\xB9.txt",
                 "Bericht \xC3\xBC" "ber \xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x93\xB9.txt"},
        NameCase{"inner dots kept", "archive.tar.gz", "archive.tar.gz"}),
    RuleName);

TEST(SafeName, LongNamesAreCutAtACharacterAndKeepTheirExtension) {
  const std::string longAscii = std::string(300, 'a') + ".webm";
  const std::string cut = SafeDownloadName(longAscii);
  EXPECT_EQ(cut.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(cut.substr(cut.size() - 5), ".webm");

  // Three-byte characters: the cut never lands inside one.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\xE4\xBC\x9A";
  const std::string wideCut = SafeDownloadName(wide);
  EXPECT_LE(wideCut.size(), kMaxDownloadNameBytes);
  EXPECT_EQ(wideCut.size() % 3, 0u);
  EXPECT_EQ(SafeDownloadName(wideCut), wideCut);  // still valid UTF-8

  // An "extension" too long to be one is cut with the rest.
  const std::string noExtension = "a." + std::string(300, 'b');
  EXPECT_EQ(SafeDownloadName(noExtension).size(), kMaxDownloadNameBytes);
}

TEST(SafeName, NumberedNamesFitUnderTheFileNameLimit) {
  const std::string name = SafeDownloadName(std::string(400, 'x') + ".mp4");
  EXPECT_LE(NumberedDownloadName(name, kMaxDownloadNameNumber).size() + std::string(".download").size(), 255u);
}

struct NumberCase {
  const char* name;
  int number;
  const char* want;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.name << "\" " << c.number; }

class NumberedName : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedName, NumberGoesBeforeTheExtension) {
  const auto& c = GetParam();
  EXPECT_EQ(NumberedDownloadName(c.name, c.number), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberedName,
                         ::testing::Values(NumberCase{"report.pdf", 0, "report.pdf"},
                                           NumberCase{"report.pdf", 1, "report (1).pdf"},
                                           NumberCase{"report.pdf", 12, "report (12).pdf"},
                                           NumberCase{"archive.tar.gz", 2, "archive.tar (2).gz"},
                                           NumberCase{"README", 3, "README (3)"},
                                           NumberCase{"download", 1, "download (1)"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });
