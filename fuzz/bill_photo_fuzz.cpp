// Reads arbitrary bytes as a bill photo's text and as an expense's input.
// The first byte picks what the rest is:
//   0  a photo's Base64 text, decoded under a limit taken from the second
//      byte (0 to 255 KiB, 0 meaning 1 byte): a decoded photo is never over
//      the limit and always begins FF D8 FF, and a text too long for the
//      limit is refused by its size before it is decoded;
//   1  an expense input as JSON text, read for its shape: every line read
//      comes from the text's own lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pos_core/expenses/check.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/json/value.hpp"

using namespace pos_core;

namespace {

void photo(std::string_view text) {
  if (text.empty()) return;
  const std::uint64_t limit = static_cast<unsigned char>(text[0]) == 0
                                  ? 1
                                  : static_cast<std::uint64_t>(static_cast<unsigned char>(text[0])) * 1024;
  text.remove_prefix(1);
  auto bytes = expenses::photos::decode(text, limit);
  if (!bytes) return;
  if (bytes->size() > limit || bytes->size() < 3) std::abort();
  if (static_cast<unsigned char>((*bytes)[0]) != 0xFF || static_cast<unsigned char>((*bytes)[1]) != 0xD8 ||
      static_cast<unsigned char>((*bytes)[2]) != 0xFF)
    std::abort();
  // Base64 of n bytes is at least 4n/3 characters long.
  if (bytes->size() * 4 > text.size() * 3 + 12) std::abort();
}

void input(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return;
  auto read = expenses::read_input(*value);
  if (!read) {
    if (read.error().empty()) std::abort();
    return;
  }
  const json::Value* lines = value->find("lines");
  if (!lines || !lines->is_array() || read->lines.size() != lines->as_array().size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 2) {
    case 0:
      photo(text);
      break;
    case 1:
      input(text);
      break;
  }
  return 0;
}
