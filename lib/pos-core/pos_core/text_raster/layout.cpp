/*
 * Breaks text into lines and places shaped glyphs on them. After the checks, each stretch between
 * line feeds gets its own PieceLayout, which appends to one shared list of lines. It finds the
 * bidirectional levels of the whole stretch first, then chooses the character ranges of the lines,
 * then shapes each range and measures its height. Ranges count characters inside the stretch,
 * while the offsets stored in a Line count bytes of the whole text.
 */
#include "pos_core/text_raster/layout.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "pos_core/escpos/bitmap.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/text_raster/bidi.hpp"
#include "pos_core/base/white_space.hpp"

namespace pos_core::text_raster {

namespace {


// One line of the text (between line feeds), as characters with their byte offsets.
struct Piece {
  std::string_view text;
  std::vector<char32_t> chars;
  std::vector<std::size_t> offset;  // of each character, then text.size()

  explicit Piece(std::string_view t) : text(t) {
    for (std::size_t i = 0; i < t.size();) {
      const utf8::Decoded d = utf8::next(t, i);
      chars.push_back(d.cp);
      offset.push_back(i);
      i += d.len;
    }
    // The extra entry lets a slice end after the last character: a one-byte letter followed by a
    // two-byte one gives offsets 0, 1, 3, and slice(1, 2) is bytes 1 to 3.
    offset.push_back(t.size());
  }
  std::size_t size() const { return chars.size(); }
  std::string_view slice(std::size_t a, std::size_t b) const { return text.substr(offset[a], offset[b] - offset[a]); }
};

class PieceLayout {
 public:
  PieceLayout(const Faces& faces, const TextStyle& style, float avail, std::string_view text, std::size_t base)
      : faces_(faces), style_(style), avail_(avail), piece_(text), base_(base) {}

  Result<void> lay_out(std::vector<Line>& out) {
    // An empty stretch still yields a line, so a blank line keeps its height, taken from face 0 in
    // finish.
    if (piece_.size() == 0) {
      Line empty;
      empty.text_start = empty.text_end = base_;
      out.push_back(finish(std::move(empty)));
      return {};
    }
    // Levels come from the whole stretch before it is broken, so wrapped lines share one paragraph
    // direction; build reads them and must run after this.
    bidi_ = TRY(analyse(piece_.chars));
    std::vector<std::pair<std::size_t, std::size_t>> ranges = TRY(break_lines());
    for (const auto& [a, b] : ranges) out.push_back(build(a, b));
    return {};
  }

 private:
  bool space(std::size_t i) const { return white_space::is_white_space(piece_.chars[i]); }

  float measure(std::size_t a, std::size_t b) const { return faces_.measure(piece_.slice(a, b), style_.size); }

  // The next grapheme boundary after i, no further than end.
  Result<std::size_t> next_boundary(std::size_t i, std::size_t end) {
    // Worked out at the first word that is too wide and kept for later ones, since other text
    // never needs it.
    if (!graphemes_) graphemes_ = TRY(grapheme_starts(piece_.chars));
    std::size_t k = i + 1;
    while (k < end && !(*graphemes_)[k]) ++k;
    return std::min(k, end);
  }

  // Greedy filling: character ranges of the lines, trailing white space included.
  Result<std::vector<std::pair<std::size_t, std::size_t>>> break_lines() {
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    const std::size_t n = piece_.size();
    std::optional<std::size_t> open;
    std::size_t word = 0;
    while (word < n) {
      // A word runs up to the next non-space that follows a space: in "ab  cd" the first has next
      // = 4 and, without its spaces, end = 2.
      std::size_t next = word + 1;
      while (next < n && !(space(next - 1) && !space(next))) ++next;
      std::size_t end = next;
      while (end > word && space(end - 1)) --end;

      // Measured as one string from the start of the open line, so spaces between words count and
      // those after the last word do not.
      if (measure(open.value_or(word), end) <= avail_) {
        if (!open) open = word;
      } else {
        // The closed line ends where this word starts, which leaves the spaces between them with
        // the closed line.
        if (open) lines.emplace_back(*open, word), open.reset();
        if (measure(word, end) <= avail_) {
          open = word;
        } else {
          // Too wide alone: break between characters, each piece as long as fits.
          std::size_t rest = word;
          std::size_t fits = word;  // end of the longest prefix of rest that fitted
          std::size_t p = TRY(next_boundary(rest, end));
          while (true) {
            // The first cluster of a piece is taken unmeasured, so the loop moves on even when one
            // cluster is wider than the paper. With five clusters of 10 dots and 25 available, the
            // third makes 30, so a line of two is cut and the third is tried again as the start of
            // the next; the lines are 2, 2 and an open rest of 1.
            if (fits > rest && measure(rest, p) > avail_) {
              lines.emplace_back(rest, fits);
              rest = fits;
              continue;
            }
            // Tested after the width, so the last cluster is measured too before the rest is
            // accepted.
            if (p >= end) break;
            fits = p;
            p = TRY(next_boundary(p, end));
          }
          // The rest stays open, so the next word may still join it.
          open = rest;
        }
      }
      word = next;
    }
    if (open) lines.emplace_back(*open, n);
    return lines;
  }

  Line build(std::size_t a, std::size_t b) {
    Line line;
    line.text_start = base_ + piece_.offset[a];
    // Taken before the trailing spaces are trimmed: the line owns their bytes but neither draws
    // them nor counts their width.
    line.text_end = base_ + piece_.offset[b];
    while (b > a && space(b - 1)) --b;
    line.rtl = (bidi_.paragraph_level & 1) != 0;
    float pen = 0;
    for (const VisualRun& run : visual_runs(bidi_, piece_.chars, a, b)) {
      const std::size_t from = piece_.offset[run.start], to = piece_.offset[run.end];
      std::vector<Run> items = faces_.itemize(piece_.text, from, to);
      // Items come in logical order, so in a right-to-left run the last one stands leftmost. The
      // glyphs inside an item are already in visual order from shaping and must not be reversed
      // again.
      if (run.rtl()) std::reverse(items.begin(), items.end());
      const Direction dir = run.rtl() ? Direction::Rtl : Direction::Ltr;
      for (const Run& item : items) {
        const float s = faces_.scale(item.face, style_.size);
        for (const ShapedGlyph& g :
             faces_.shape(item.face, piece_.text.substr(item.start, item.end - item.start), dir)) {
          // The offsets shift this glyph alone; only the advance moves the pen for those after it.
          line.glyphs.push_back({item.face, pen + static_cast<float>(g.x_offset) * s,
                                 static_cast<float>(g.y_offset) * s, static_cast<std::uint16_t>(g.glyph)});
          pen += static_cast<float>(g.x_advance) * s;
        }
      }
    }
    line.width = pen;
    return finish(std::move(line));
  }

  // Vertical metrics from the faces that supplied glyphs (face 0 when none
  // did) and from the ink of every glyph.
  Line finish(Line line) const {
    std::vector<bool> used(faces_.size(), false);
    for (const PlacedGlyph& g : line.glyphs) used[g.face] = true;
    if (line.glyphs.empty()) used[0] = true;
    for (std::size_t f = 0; f < used.size(); ++f) {
      if (!used[f]) continue;
      const float s = faces_.scale(f, style_.size);
      const FaceMetrics& m = faces_.metrics(f);
      line.ascent = std::max(line.ascent, m.ascender * s);
      // The descender is negative below the baseline, so subtracting it adds depth: with a gap of
      // 100, a descender of -200 and a scale of 0.024 the descent is 7.2 dots. A negative gap
      // counts as 0.
      line.descent = std::max(line.descent, (std::max(m.line_gap, 0.0f) - m.descender) * s);
    }
    for (const PlacedGlyph& g : line.glyphs) {
      const auto& outline = faces_.outline(g.face, g.glyph);
      if (!outline) continue;
      const float s = faces_.scale(g.face, style_.size);
      // Ink can reach past the face's metrics, for example with raised marks, so g.y is added
      // before comparing. Starting from 0, the maximum keeps both values from going negative.
      line.ascent = std::max(line.ascent, outline->box.y_max * s + g.y);
      line.descent = std::max(line.descent, -(outline->box.y_min * s + g.y));
    }
    return line;
  }

  // The faces, the style and the text behind piece_ are borrowed and must outlive this object.
  const Faces& faces_;
  const TextStyle& style_;
  float avail_;
  Piece piece_;
  std::size_t base_;  // the piece's offset in the whole text
  BidiLevels bidi_;
  std::optional<std::vector<bool>> graphemes_;
};

}  // namespace

Result<void> check_render_input(std::string_view text, const TextStyle& style, std::uint32_t width) {
  if (!(style.size >= 4.0f && style.size <= 512.0f))
    return error::fail(error::validation("Text size must be 4 to 512 dots"));
  if (!(style.line_spacing >= 0.5f && style.line_spacing <= 4.0f))
    return error::fail(error::validation("Line spacing must be 0.5 to 4"));
  if (width < 1 || width > escpos::kMaxBitmapDots) return error::fail(error::validation("Invalid paper width"));
  if (utf8::count(text, kMaxRenderChars + 1) > kMaxRenderChars)
    return error::fail(error::validation("Text is too long to render"));
  return {};
}

Result<Layout> lay_out(const Faces& faces, std::string_view text, const TextStyle& style, std::uint32_t width) {
  TRY(check_render_input(text, style, width));
  Layout layout;
  layout.style = style;
  layout.width = width;
  // Bold blackens one dot to the right, so that dot is kept free: 384 dots leave 383.
  layout.avail = static_cast<float>(width) - (style.bold ? 1.0f : 0.0f);
  // The pieces are views into this string, so it must live until the loop ends.
  const std::string valid = utf8::valid(text);
  const std::string_view all(valid);
  std::size_t start = 0;
  // The stretch after the last line feed is laid out too: "a\n" gives two lines, and empty text
  // gives one.
  while (true) {
    const std::size_t nl = all.find('\n', start);
    std::string_view piece = all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    PieceLayout pl(faces, style, layout.avail, piece, start);
    TRY(pl.lay_out(layout.lines));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return layout;
}

}  // namespace pos_core::text_raster
