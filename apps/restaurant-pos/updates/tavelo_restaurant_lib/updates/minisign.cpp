/*
 * Reads minisign public key and signature files and checks data against them with OpenSSL's
 * Ed25519. Text goes through lines_of and a Base64 decoder into fixed-size arrays, and a malformed
 * file gives an error text instead of a half-filled result. verify then takes both parsed
 * structures: it compares the key ids, checks the signature over the data and last the one over
 * the trusted comment.
 */
#include "tavelo_restaurant_lib/updates/minisign.hpp"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "pos_core/base/base64.hpp"

namespace tavelo_restaurant_lib::updates::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The file's lines without their "\n" or "\r\n"; a final line break ends the
// last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b"; an empty
  // line in the middle is kept and counts towards the line totals the parsers require.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Copies exactly N bytes, so bytes must hold at least that many. The callers compare the decoded
// size first.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool ed25519_verify(const PublicKey& key, const std::array<std::uint8_t, 64>& sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // No digest is named, because Ed25519 does its own hashing and OpenSSL refuses one here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match; errors may come back as other non-zero values, so the result is compared
  // and not used as a truth value.
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), md, &n, EVP_blake2b512(), nullptr) != 1 || n != 64) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(md), n);
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2) return std::unexpected("a public key file has two lines");
  if (!lines[0].starts_with(kUntrusted)) return std::unexpected("the public key file has no untrusted comment line");
  auto raw = pos_core::base64::decode(lines[1]);
  if (!raw) return std::unexpected("the public key is not Base64");
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42; the offsets below rely on this.
  if (raw->size() != 42) return std::unexpected("the public key has the wrong length");
  if (raw->substr(0, 2) != "Ed") return std::unexpected("the public key is not an Ed25519 key");
  PublicKey k;
  copy_to(k.key_id, std::string_view(*raw).substr(2, 8));
  copy_to(k.key, std::string_view(*raw).substr(10, 32));
  return k;
}

std::expected<PublicKey, std::string> public_key_from_base64(std::string_view text) {
  auto file = pos_core::base64::decode(text);
  if (!file) return std::unexpected("the public key setting is not Base64");
  return parse_public_key_file(*file);
}

std::expected<Signature, std::string> parse_signature_file(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4) return std::unexpected("a signature file has four lines");
  if (!lines[0].starts_with(kUntrusted)) return std::unexpected("the signature has no untrusted comment line");
  auto raw = pos_core::base64::decode(lines[1]);
  // 74 is 2 + 8 + 64: algorithm, key id and signature.
  if (!raw || raw->size() != 74) return std::unexpected("the signature line is malformed");
  Signature s;
  std::string_view alg = std::string_view(*raw).substr(0, 2);
  // The capital D tells verify that the signature is over the BLAKE2b-512 hash and not over the
  // data itself.
  if (alg == "ED")
    s.prehashed = true;
  else if (alg == "Ed")
    s.prehashed = false;
  else
    return std::unexpected("the signature algorithm is not Ed25519");
  copy_to(s.key_id, std::string_view(*raw).substr(2, 8));
  copy_to(s.signature, std::string_view(*raw).substr(10, 64));
  if (!lines[2].starts_with(kTrusted)) return std::unexpected("the signature has no trusted comment line");
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = pos_core::base64::decode(lines[3]);
  if (!global || global->size() != 64) return std::unexpected("the global signature line is malformed");
  copy_to(s.global_signature, *global);
  return s;
}

std::expected<Signature, std::string> signature_from_base64(std::string_view text) {
  auto file = pos_core::base64::decode(text);
  if (!file) return std::unexpected("the signature is not Base64");
  return parse_signature_file(*file);
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  // Equal ids do not prove that the key is the same; that rests on the Ed25519 checks below.
  if (signature.key_id != key.key_id)
    return std::unexpected("the signature was made with another key (" + key_id_text(signature.key_id) +
                           ", expected " + key_id_text(key.key_id) + ")");
  if (signature.prehashed) {
    auto hash = blake2b512(data);
    if (!hash) return std::unexpected("the data could not be hashed");
    if (!ed25519_verify(key, signature.signature, *hash)) return std::unexpected("the signature does not match the data");
  } else if (!ed25519_verify(key, signature.signature, data)) {
    return std::unexpected("the signature does not match the data");
  }
  // The second signature covers the 64 signature bytes followed by the trusted comment, so a
  // comment cannot be moved to another package's signature. Callers may rely on trusted_comment
  // only after this has passed; the untrusted comment is not covered.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature, global))
    return std::unexpected("the trusted comment does not match its signature");
  return {};
}

std::string key_id_text(const KeyId& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Prints the last byte first: bytes 01 02 up to 08 give "0807060504030201". Testing i before the
  // decrement ends the loop at zero without using a wrapped index.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 0x0f];
  }
  return out;
}

}  // namespace tavelo_restaurant_lib::updates::minisign
