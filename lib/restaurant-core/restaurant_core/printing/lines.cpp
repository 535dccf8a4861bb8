#include "restaurant_core/printing/lines.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/logging/log.hpp"

namespace restaurant_core::printing {

namespace {

namespace utf8 = pos_core::utf8;
constexpr pos_core::logging::Target kLog{"restaurant_core::printing"};

std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::next(s, i);
    i += d.len;
    out += d.cp;
  }
  return out;
}

std::string encode(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

bool space(char32_t c) { return pos_core::white_space::is_white_space(c); }

std::u32string_view rtrim(std::u32string_view s) {
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view rtrim(std::string_view s) {
  const std::u32string t = decode(s);
  std::size_t keep = rtrim(std::u32string_view(t)).size();
  // Byte length of the first `keep` characters.
  std::size_t bytes = 0;
  for (std::size_t n = 0; n < keep; ++n) bytes += utf8::next(s, bytes).len;
  return s.substr(0, bytes);
}

// Characters that need no glyph to be drawn.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || space(c) || c == 0x200C || c == 0x200D || c == 0x25CC ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

bool covered(const TextRaster& fonts, std::u32string_view text) {
  return fonts.with_faces([&](const pos_core::text_raster::Faces& faces) {
    for (char32_t c : text) {
      if (invisible(c)) continue;
      bool found = false;
      for (std::size_t f = 0; f < faces.size() && !found; ++f) found = faces.has(f, c);
      if (!found) return false;
    }
    return true;
  });
}

}  // namespace

float base_size(const pos_core::escpos::PrinterProfile& profile) {
  return static_cast<float>(profile.dots) / static_cast<float>(std::max<int>(profile.chars, 1)) * 2.2f;
}

float clamp_size(float size) { return std::clamp(size, 8.0f, 96.0f); }

std::string printable(const EscPos& b, std::string_view text) {
  if (b.can_print_text(text)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = utf8::next(text, i);
    const std::string one(text.substr(i, d.len));
    i += d.len;
    if (b.can_print_text(one)) out += one;
    else out += '?';
  }
  return out;
}

RestResult<void> line_wrapped(EscPos& b, std::string_view text) {
  const std::size_t w = b.line_width();
  const std::u32string all = decode(text);
  const std::u32string_view t = rtrim(std::u32string_view(all));
  if (t.size() <= w) {
    TRY(b.line(encode(t)));
    return {};
  }
  std::size_t lead_len = 0;
  while (lead_len < t.size() && space(t[lead_len])) ++lead_len;
  const std::u32string_view lead = t.substr(0, lead_len);
  const std::u32string_view rest = t.substr(lead_len);
  std::size_t indent = lead_len;
  if (rest.size() >= 2 && (rest[0] == U'*' || rest[0] == U'+' || rest[0] == U'-') && rest[1] == U' ') indent += 2;
  const std::u32string prefix = 2 * indent > w ? std::u32string() : std::u32string(indent, U' ');

  std::vector<std::u32string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t sp = rest.find(U' ', start);
    words.push_back(rest.substr(start, sp == std::u32string_view::npos ? std::u32string_view::npos : sp - start));
    if (sp == std::u32string_view::npos) break;
    start = sp + 1;
  }
  std::vector<std::u32string> lines;
  std::u32string line(lead);
  bool fresh = true;  // holds nothing yet besides its lead or prefix
  for (std::u32string_view word : words) {
    for (;;) {
      if (fresh) {
        if (line.size() + word.size() <= w) {
          line += word;
          fresh = false;
          break;
        }
        const std::size_t room = std::max<std::size_t>(1, w > line.size() ? w - line.size() : 0);
        line += word.substr(0, room);
        word.remove_prefix(std::min(room, word.size()));
        lines.push_back(std::move(line));
        line = prefix;
        fresh = true;
        if (word.empty()) break;
        continue;
      }
      if (line.size() + 1 + word.size() <= w) {
        line += U' ';
        line += word;
        break;
      }
      lines.push_back(std::move(line));
      line = prefix;
      fresh = true;
    }
  }
  if (!fresh) lines.push_back(std::move(line));
  for (const auto& l : lines) TRY(b.line(encode(l)));
  return {};
}

namespace {

// The trimmed text drawn at the paper's width, when the fonts cover it
// (false otherwise: nothing printed).
RestResult<bool> drawn(EscPos& b, const TextRaster* fonts, std::string_view text, const TextStyle& style) {
  const std::string cleaned = encode(pos_core::escpos::clean_text(pos_core::text::trim(text), true));
  if (!fonts || !covered(*fonts, decode(cleaned))) return false;
  const auto bitmap = TRY(fonts->render(cleaned, style, b.profile().dots));
  TRY(b.image(bitmap));
  return true;
}

}  // namespace

RestResult<bool> line_any(EscPos& b, const TextRaster* fonts, std::string_view text, const TextStyle& style) {
  if (pos_core::text::is_blank(text)) return false;
  const std::string_view r = rtrim(text);
  if (b.can_print_text(r)) {
    TRY(line_wrapped(b, r));
    return true;
  }
  if (TRY(drawn(b, fonts, text, style))) return true;
  kLog.warn(fmt::format("text left off a print: no font for {}", pos_core::debug_quoted(text)));
  return false;
}

RestResult<void> line_or_drawn(EscPos& b, const TextRaster* fonts, std::string_view text, const TextStyle& style) {
  if (b.can_print_text(text) || pos_core::text::is_blank(text) || !TRY(drawn(b, fonts, text, style)))
    TRY(line_wrapped(b, printable(b, text)));
  return {};
}

RestResult<void> columns_or_drawn(EscPos& b, const TextRaster* fonts, std::string_view left, std::string_view right,
                                  const TextStyle& style) {
  if (b.can_print_text(left) && b.can_print_text(right)) {
    TRY(b.columns(left, right));
    return {};
  }
  if (!pos_core::text::is_blank(left)) TRY(line_or_drawn(b, fonts, left, style));
  if (!pos_core::text::is_blank(right)) {
    b.align(pos_core::escpos::Align::Right);
    TextStyle at_right = style;
    at_right.align = static_cast<std::uint8_t>(pos_core::escpos::Align::Right);
    TRY(line_or_drawn(b, fonts, right, at_right));
    b.align(pos_core::escpos::Align::Left);
  }
  return {};
}

}  // namespace restaurant_core::printing
