// Input: text "\|" key "\|" delimiter (FuzzedDataProvider's string split: a
// backslash and the byte after it end a part, "\\" is one backslash).

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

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
  const auto at = text.find(key);
  if (at == std::string::npos) {
    FUZZ_CHECK(value.empty());
  } else {
    // The value is the text right after the first key, stopped by the first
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

  // The line the launcher builds from room and user (the first two parts here)
  // reads back as it went in, up to the first blank; the user id only when the
  // room does not carry the user key itself, since the first match wins.
  const std::string& room = text;
  const std::string& user = key;
  const std::string line = JoinCommandLine(
      {"/opt/vantrel/vantrel", std::string(kRoomIdKey) + room, std::string(kUserIdKey) + user});
  FUZZ_CHECK(GetCommandLineValue(line, kRoomIdKey, kValueDelimiter) == UpToFirstSpace(room));
  if (room.find(kUserIdKey) == std::string::npos) {
    FUZZ_CHECK(GetCommandLineValue(line, kUserIdKey, kValueDelimiter) == UpToFirstSpace(user));
  }
  return 0;
}
