#pragma once
// The caption of a dialog a page raises (alert, confirm, prompt, a question
// asked on its behalf).

#include <string>
#include <string_view>

namespace vantrel {

// The caption of the window the page is shown in, or where that is empty the
// host (and port) of `origin` ("http://127.0.0.1:8000" gives
// "127.0.0.1:8000"), or where there is none `fallback`. Never a path or a
// query: the start page's query holds the room and user ids.
std::string DialogCaption(std::string_view windowCaption, std::string_view origin,
                          std::string_view fallback);

}  // namespace vantrel
