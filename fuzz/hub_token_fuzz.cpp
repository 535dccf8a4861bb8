// Arbitrary Authorization and Cookie values for the outlet hub's credential
// reader: the input split in two at its first NUL byte. A credential found
// is always an id and a secret of 1 to 128 visible ASCII characters, the id
// without a colon, and parse_token agrees with itself on its own output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pos_core/hub/credential.hpp"

using namespace pos_core::hub::channel;

namespace {

void check(const std::optional<Credential>& c) {
  if (!c) return;
  if (c->id.empty() || c->id.size() > 128 || c->secret.empty() || c->secret.size() > 128) std::abort();
  if (c->id.find(':') != std::string::npos) std::abort();
  for (char ch : c->id + c->secret)
    if (ch < '!' || ch > '~') std::abort();
  auto again = parse_token(c->id + ":" + c->secret);
  if (!again || *again != *c) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view authorization = input.substr(0, nul);
  const std::optional<std::string_view> cookie =
      nul == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(input.substr(nul + 1));
  check(parse_token(input));
  check(credential_from(authorization, cookie));
  check(credential_from(std::nullopt, input));
  return 0;
}
