#include "pos_core/json/canonical.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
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
      std::vector<const json::Member*> order;
      order.reserve(obj.size());
      for (const json::Member& m : obj) order.push_back(&m);
      std::stable_sort(order.begin(), order.end(),
                       [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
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

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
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
