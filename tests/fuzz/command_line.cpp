// Input: text "\|" key "\|" delimiter (FuzzedDataProvider's string split: a
// backslash and the byte after it end a part, "\\" is one backslash).

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "window/command_line.h"

using namespace vantrel;

namespace {

std::string UpToFirstSpace(const std::string& value) { return value.substr(0, value.find(' ')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string text = input.ConsumeRandomLengthString();
  const std::string key = input.ConsumeRandomLengthString();
  const std::string delimiter = input.ConsumeRemainingBytesAsString();

  const std::string value = GetCommandLineValue(text, key, delimiter);
  // Where an argument starting with the key begins: at the start, or right
  // after a delimiter.
  std::size_t at = std::string::npos;
  for (std::size_t p = 0; p + key.size() <= text.size(); ++p) {
    const bool starts = p == 0 || (!delimiter.empty() && p >= delimiter.size() &&
                                   text.compare(p - delimiter.size(), delimiter.size(), delimiter) == 0);
    if (starts && text.compare(p, key.size(), key) == 0) {
      at = p;
      break;
    }
  }
  if (at == std::string::npos) {
    FUZZ_CHECK(value.empty());
  } else {
    // The value is the text right after that key, stopped by the first
    // delimiter or the end of the text.
    const std::string_view rest = std::string_view(text).substr(at + key.size());
    FUZZ_CHECK(rest.substr(0, value.size()) == value);
    if (!delimiter.empty()) {
      FUZZ_CHECK(value.find(delimiter) == std::string::npos);
      FUZZ_CHECK(value.size() == rest.size() || rest.substr(value.size()).starts_with(delimiter));
    } else {
      FUZZ_CHECK(value.size() == rest.size());
    }
  }

  // The arguments the launcher builds from room and user (the first two parts
  // here) read back as they went in, up to the first blank, whatever the
  // program path (the delimiter part) holds; the user id only when no blank
  // in the room starts a user key of its own, since the first one wins.
  const std::string& room = text;
  const std::string& user = key;
  const std::vector<std::string> argv{"/opt/" + delimiter + "/vantrel", std::string(kRoomIdKey) + room,
                                      std::string(kUserIdKey) + user};
  FUZZ_CHECK(GetArgumentValue(argv, kRoomIdKey) == UpToFirstSpace(room));
  if (room.find(" " + std::string(kUserIdKey)) == std::string::npos) {
    FUZZ_CHECK(GetArgumentValue(argv, kUserIdKey) == UpToFirstSpace(user));
  }
  return 0;
}
