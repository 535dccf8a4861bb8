/*
 * Splits form-encoded text at "&", then at the first "=" of a piece, and decodes the halves last,
 * so an encoded separator such as "%26" stays inside its name or value. The lookup by name runs
 * over the same split and compares decoded names.
 */
#include "tavelo_testing/form_query.hpp"

namespace tavelo_testing {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoded(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      out += ' ';
    } else if (raw[i] == '%' && i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a plus sign; skipping both digits keeps that result from
      // being decoded again.
      out += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // "a=1&&b=2" gives two pairs, while "=x" is kept with an empty name.
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    out.emplace_back(decoded(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : decoded(pair.substr(eq + 1)));
  }
  return out;
}

std::optional<std::string> form_value(std::string_view text, std::string_view name) {
  for (auto& [key, value] : form_pairs(text))
    if (key == name) return std::move(value);
  return std::nullopt;
}

}  // namespace tavelo_testing
