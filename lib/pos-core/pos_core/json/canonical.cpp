#include "pos_core/json/canonical.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

namespace pos_core::json::canonical {

void write_str(std::string_view text, std::string& out) { json::write_string(text, out); }

namespace {

bool plain(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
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
      const auto by_key = [](const json::Member* a, const json::Member* b) { return a->key < b->key; };
      std::array<const json::Member*, kSmallObject> small;
      std::vector<const json::Member*> large;
      std::span<const json::Member*> order;
      if (obj.size() <= kSmallObject) {
        std::size_t n = 0;
        for (const json::Member& m : obj) {
          std::size_t j = n++;
          for (; j > 0 && by_key(&m, small[j - 1]); --j) small[j] = small[j - 1];
          small[j] = &m;
        }
        order = std::span<const json::Member*>(small.data(), n);
      } else {
        large.reserve(obj.size());
        for (const json::Member& m : obj) large.push_back(&m);
        std::stable_sort(large.begin(), large.end(), by_key);
        order = large;
      }
      out += '{';
      bool first = true;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && order[i + 1]->key == order[i]->key) continue;
        put_string(first ? '\0' : ',', order[i]->key, ':', out);
        first = false;
        write_value(order[i]->value, out);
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
