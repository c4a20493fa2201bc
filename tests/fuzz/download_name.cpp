// Input: a name a page suggests for a download, as raw bytes; the last byte
// picks the number a taken name gets.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "client/download_name.h"
#include "tests/fuzz/fuzz_check.h"

using namespace vantrel;

namespace {

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                   : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int number = input.ConsumeIntegralInRange<int>(0, kMaxDownloadNameNumber);
  const std::string suggested = input.ConsumeRemainingBytesAsString();

  // One visible file name inside the folder, whatever the page sent.
  const std::string name = SafeDownloadName(suggested);
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.size() <= kMaxDownloadNameBytes);
  FUZZ_CHECK(name.find_first_of("/\\") == std::string::npos);
  FUZZ_CHECK(name.front() != '.' && name.front() != ' ' && name.back() != ' ');
  for (const char c : name) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  FUZZ_CHECK(ValidUtf8(name));
  FUZZ_CHECK(SafeDownloadName(name) == name);

  // A numbered name is just as safe, and leaves room for the engine's ".download".
  const std::string numbered = NumberedDownloadName(name, number);
  FUZZ_CHECK(numbered.find_first_of("/\\") == std::string::npos);
  FUZZ_CHECK(numbered.front() != '.');
  FUZZ_CHECK(numbered.size() + 9 <= 255);
  FUZZ_CHECK(number == 0 ? numbered == name : numbered != name);
  return 0;
}
