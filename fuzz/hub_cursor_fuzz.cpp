// Arbitrary resume cursors for the outlet hub's push log against a log
// whose head and pruned mark come from the input too. A cursor that is kept
// lies between the pruned mark and the head; every other answer is the
// head with the reset flag; a cursor the log itself wrote is always kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pos_core/hub/cursor.hpp"

using namespace pos_core::hub::push;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint32_t a = 0, b = 0;
  std::memcpy(&a, data, 4);
  std::memcpy(&b, data + 4, 4);
  const std::int64_t head = a;
  const std::int64_t pruned = head == 0 ? 0 : b % (head + 1);
  const std::string stream = "0123456789abcdef";
  const std::string_view sent(reinterpret_cast<const char*>(data + 8), size - 8);
  const Resume r = resume_at(sent, stream, head, pruned);
  if (r.reset && r.cursor != head) std::abort();
  if (!r.reset && (r.cursor < pruned || r.cursor > head)) std::abort();
  const Resume own = resume_at(cursor_text(stream, pruned), stream, head, pruned);
  if (own.reset || own.cursor != pruned) std::abort();
  return 0;
}
