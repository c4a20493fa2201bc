/*
 * Joins the texts of an ExplanationPage into one HTML string from top to bottom, passing each
 * through HtmlEscape; its two URLs decide whether the link and the hidden part appear.
 */
#include "client/explanation_page.h"

#include "client/error_page.h"

namespace vantrel {

std::string BuildExplanationPage(const ExplanationPage& page) {
  std::string html = "<html><head><meta charset=\"utf-8\"><title>";
  html += HtmlEscape(page.title);
  html += "</title></head><body bgcolor=\"white\"><h2>";
  html += HtmlEscape(page.heading);
  html += "</h2>";
  for (const auto& paragraph : page.paragraphs) html += "<p>" + HtmlEscape(paragraph) + "</p>";
  if (!page.linkUrl.empty()) {
    // The URL stands in double quotes, so the escaping of '"' is what keeps it from ending the
    // attribute early.
    html += "<p><a id=\"again\" href=\"" + HtmlEscape(page.linkUrl) + "\">" + HtmlEscape(page.linkLabel) + "</a></p>";
  }
  // Without `actionUrl` the label and paragraphs of this part are dropped too, even when filled
  // in.
  if (!page.actionUrl.empty()) {
    // <details> needs no script: the page works where scripts cannot run.
    html += "<details><summary>" + HtmlEscape(page.moreLabel) + "</summary>";
    for (const auto& paragraph : page.moreParagraphs) html += "<p>" + HtmlEscape(paragraph) + "</p>";
    html += "<p><a id=\"proceed\" href=\"" + HtmlEscape(page.actionUrl) + "\">" + HtmlEscape(page.actionLabel) +
            "</a></p></details>";
  }
  html += "</body></html>";
  return html;
}

}  // namespace vantrel
