#include "pos_core/json/canonical.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace pos_core::json::canonical {

void write_str(std::string_view text, std::string& out) { json::write_string(text, out); }

namespace {

// Whether `text` needs no escape: no control character, quotation mark or
// backslash. Eight bytes at a time: a word has a byte below 0x20 when
// (w - 0x20..20) & ~w & 0x80..80 is not zero, and a byte equal to c when
// w ^ c..c has a zero byte (the same test below 0x01); bytes from 0x80 up
// never count.
bool plain(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const auto below = [](std::uint64_t w, std::uint64_t n) { return (w - ones * n) & ~w & highs; };
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1)) return false;
  }
  for (; n > 0; ++p, --n) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

// `prefix` (at most one character), then `text` as a JSON string, then
// `suffix` (at most one character). Text that needs no escapes is copied in
// one step.
void put_string(char prefix, std::string_view text, char suffix, std::string& out) {
  if (!plain(text)) {
    if (prefix) out += prefix;
    json::write_string(text, out);
    if (suffix) out += suffix;
    return;
  }
  const std::size_t at = out.size();
  const std::size_t len = text.size() + 2 + (prefix ? 1 : 0) + (suffix ? 1 : 0);
  out.resize_and_overwrite(at + len, [&](char* p, std::size_t) {
    char* w = p + at;
    if (prefix) *w++ = prefix;
    *w++ = '"';
    if (!text.empty()) std::memcpy(w, text.data(), text.size());
    w += text.size();
    *w++ = '"';
    if (suffix) *w++ = suffix;
    return at + len;
  });
}

// A member with the first 16 bytes of its key as two big-endian words,
// zero-padded: when those differ, they order the keys as the full bytes do
// (a shorter key that ends inside them is a prefix of the other, or has a
// zero where the other has more), so most comparisons are two integer
// compares; equal words leave it to the whole keys.
struct Keyed {
  std::uint64_t hi;
  std::uint64_t lo;
  const json::Member* member;
};

std::uint64_t big_endian_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// The words are read straight from the key (the last eight bytes again for
// a key of 9 to 15, shifted into place), not through a padded copy.
Keyed keyed(const json::Member& m) {
  const char* p = m.key.data();
  const std::size_t n = m.key.size();
  std::uint64_t hi = 0, lo = 0;
  if (n >= 16) {
    hi = big_endian_word(p);
    lo = big_endian_word(p + 8);
  } else if (n >= 8) {
    hi = big_endian_word(p);
    if (n > 8) lo = big_endian_word(p + n - 8) << (8 * (16 - n));
  } else if (n > 0) {
    for (std::size_t i = 0; i < n; ++i) hi = hi << 8 | static_cast<unsigned char>(p[i]);
    hi <<= 8 * (8 - n);
  }
  return Keyed{hi, lo, &m};
}

inline bool key_less(const Keyed& a, const Keyed& b) {
  if (a.hi != b.hi) return a.hi < b.hi;
  if (a.lo != b.lo) return a.lo < b.lo;
  return a.member->key < b.member->key;
}

bool same_key(const Keyed& a, const Keyed& b) {
  return a.hi == b.hi && a.lo == b.lo && a.member->key == b.member->key;
}

// Objects up to this many members are ordered without a heap allocation.
constexpr std::size_t kSmallObject = 32;

}  // namespace

void write_value(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Kind::Array: {
      out += '[';
      bool first = true;
      for (const json::Value& e : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write_value(e, out);
      }
      out += ']';
      return;
    }
    case json::Kind::Object: {
      const json::Object& obj = value.as_object();
      // Members in key byte order; of a repeated key the last one counts.
      // A record's few members are sorted in place on the stack (insertion
      // sort, stable like the general case), larger objects on the heap.
      std::array<Keyed, kSmallObject> small;
      std::vector<Keyed> large;
      std::span<const Keyed> order;
      if (obj.size() <= kSmallObject) {
        std::size_t n = 0;
        for (const json::Member& m : obj) {
          const Keyed k = keyed(m);
          std::size_t j = n++;
          for (; j > 0 && key_less(k, small[j - 1]); --j) small[j] = small[j - 1];
          small[j] = k;
        }
        order = std::span<const Keyed>(small.data(), n);
      } else {
        large.reserve(obj.size());
        for (const json::Member& m : obj) large.push_back(keyed(m));
        std::stable_sort(large.begin(), large.end(), key_less);
        order = large;
      }
      out += '{';
      bool first = true;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && same_key(order[i + 1], order[i])) continue;
        put_string(first ? '\0' : ',', order[i].member->key, ':', out);
        first = false;
        write_value(order[i].member->value, out);
      }
      out += '}';
      return;
    }
    case json::Kind::String: put_string('\0', value.as_string(), '\0', out); return;
    default: json::write(value, out); return;
  }
}

// Room for a typical document, so the text is not copied as it grows.
constexpr std::size_t kInitialCapacity = 4096;

std::string to_string(const json::Value& value) {
  std::string out;
  out.reserve(kInitialCapacity);
  write_value(value, out);
  return out;
}

namespace {

// SHA-256 fetched from the default provider once: handing EVP_Digest the
// EVP_sha256() stand-in makes OpenSSL look the algorithm up again on every
// call. Falls back to the stand-in if the fetch fails.
const EVP_MD* sha256_md() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return md;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, sha256_md(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace pos_core::json::canonical
