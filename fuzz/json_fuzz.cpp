// Feeds arbitrary bytes to the JSON parser in both modes. Whatever parses must
// write back to text that parses to the same value, and the canonical text of
// both must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pos_core/json/canonical.hpp"
#include "pos_core/json/value.hpp"

using namespace pos_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto mode : {json::ParseMode::Value, json::ParseMode::Raw}) {
    auto v = json::parse(text, mode);
    if (!v) {
      if (v.error().message.empty()) std::abort();
      continue;
    }
    std::string written = json::to_string(*v);
    auto again = json::parse(written, mode);
    if (!again) std::abort();
    if (mode == json::ParseMode::Value && !(*again == *v)) std::abort();
    if (json::canonical::to_string(*again) != json::canonical::to_string(*v)) std::abort();
  }
  return 0;
}
