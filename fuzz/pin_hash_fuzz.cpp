// Feeds arbitrary bytes to the stored PIN hash reader (the server sends the
// plain form; the sealed form comes back from the database). Whatever reads
// must keep the field bounds, be valid by is_valid_hash, and read back to the
// same hash when written out again in its canonical form; sealing never
// applies to a sealed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pos_core/base/base64.hpp"
#include "pos_core/base/pin.hpp"

using namespace pos_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto stored = staff::pin::StoredPin::parse(text);
  if (staff::pin::is_valid_hash(text) != stored.has_value()) std::abort();
  if (!stored) return 0;
  const staff::pin::PinHash& h = stored->hash;
  if (h.rounds < staff::pin::kMinRounds || h.rounds > staff::pin::kMaxRounds) std::abort();
  if (h.salt.empty() || h.salt.size() > 64 || h.hash.size() < 16 || h.hash.size() > 64) std::abort();
  std::string canonical;
  if (stored->sealed()) {
    if (h.hash.size() != 32 || stored->key_id->size() != 8) std::abort();
    canonical = "tavelo_pin1$" + *stored->key_id + "$" + std::to_string(h.rounds) + "$" + base64::encode(h.salt) +
                "$" + base64::encode(h.hash);
    const auto key = staff::pin::PinKey::from_bytes(std::string(32, 'k'));
    if (staff::pin::seal_server(text, key)) std::abort();
  } else {
    canonical = "pbkdf2_sha256$" + std::to_string(h.rounds) + "$" + base64::encode(h.salt) + "$" +
                base64::encode(h.hash);
  }
  auto again = staff::pin::StoredPin::parse(canonical);
  if (!again || !(*again == *stored)) std::abort();
  return 0;
}
