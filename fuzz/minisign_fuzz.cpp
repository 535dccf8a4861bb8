// Feeds arbitrary bytes to the readers of update signatures and public keys,
// as file text and as the Base64 form the till carries them in. Whatever
// reads must go through verification without crashing; a trusted comment
// never holds a line break, and a key id always shows as 16 digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavelo_restaurant_lib/updates/minisign.hpp"

using namespace tavelo_restaurant_lib::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto sig = minisign::parse_signature_file(text);
  auto sig64 = minisign::signature_from_base64(text);
  auto key = minisign::parse_public_key_file(text);
  auto key64 = minisign::public_key_from_base64(text);
  if (sig && sig->trusted_comment.find('\n') != std::string::npos) std::abort();
  if (key && minisign::key_id_text(key->key_id).size() != 16) std::abort();
  if (sig && key) (void)minisign::verify(*key, *sig, text);
  if (sig64 && key64) (void)minisign::verify(*key64, *sig64, text);
  if (sig && key64) (void)minisign::verify(*key64, *sig, "");
  return 0;
}
