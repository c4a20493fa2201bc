#pragma once
// A page the shell shows in place of a document it did not load, saying why,
// in the style of the error page. Texts come translated; every one is escaped.

#include <string>
#include <vector>

namespace vantrel {

struct ExplanationPage {
  std::string title;
  std::string heading;
  std::vector<std::string> paragraphs;
  // A plain link after the paragraphs (trying again); left out where
  // `linkUrl` is empty.
  std::string linkLabel;
  std::string linkUrl;
  // A way on that takes two deliberate steps: `moreLabel` opens a hidden part
  // with `moreParagraphs` and a link `actionLabel` to `actionUrl`. Left out
  // where `actionUrl` is empty.
  std::string moreLabel;
  std::vector<std::string> moreParagraphs;
  std::string actionLabel;
  std::string actionUrl;
};

std::string BuildExplanationPage(const ExplanationPage& page);

}  // namespace vantrel
