#include "pos_core/json/canonical.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace pos_core::json::canonical {

void write_str(std::string_view text, std::string& out) { json::write_string(text, out); }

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
        if (!first) out += ',';
        first = false;
        write_str(order[i]->key, out);
        out += ':';
        write_value(order[i]->value, out);
      }
      out += '}';
      return;
    }
    default: json::write(value, out); return;
  }
}

std::string to_string(const json::Value& value) {
  std::string out;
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
