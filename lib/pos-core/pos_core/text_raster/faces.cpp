/*
 * Wraps HarfBuzz faces so that layout can pick a face for each stretch of text, shape it and fetch
 * glyph outlines. Text normally goes through itemize first, and each resulting run is then shaped
 * with its face, as measure does in one call. Shaping calls share one buffer, so a result has to
 * be copied out or summed before the next call overwrites it. Outlines are drawn through callbacks
 * on first request and then kept per face, which is why const methods still change state behind
 * impl_.
 */
#include "pos_core/text_raster/faces.hpp"

#include <hb.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <unordered_map>

#include "pos_core/base/utf8.hpp"

namespace pos_core::text_raster {

namespace {


// ---- outline sink --------------------------------------------------------------

void on_move(hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float x, float y, void*) {
  // The sink is the Outline that Faces::outline hands to HarfBuzz as draw data; the other
  // callbacks rely on the same cast.
  static_cast<Outline*>(sink)->move_to(x, y);
}
void on_line(hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float x, float y, void*) {
  static_cast<Outline*>(sink)->line_to(x, y);
}
void on_quad(hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float x1, float y1, float x, float y, void*) {
  static_cast<Outline*>(sink)->quad_to(x1, y1, x, y);
}
void on_cubic(hb_draw_funcs_t*, void* sink, hb_draw_state_t*, float x1, float y1, float x2, float y2, float x,
              float y, void*) {
  static_cast<Outline*>(sink)->curve_to(x1, y1, x2, y2, x, y);
}
void on_close(hb_draw_funcs_t*, void* sink, hb_draw_state_t*, void*) { static_cast<Outline*>(sink)->close(); }

// Immutable once made, so one set serves every thread.
hb_draw_funcs_t* outline_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, on_move, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, on_line, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, on_quad, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, on_cubic, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, on_close, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// The box around every point of the outline (control points included, as the
// font's own glyph boxes are computed).
Box box_of(const Outline& outline) {
  // The first point seeds the box. Starting from zeros would stretch it to the origin for a glyph
  // lying wholly to one side; an outline without points keeps the zero box.
  Box b{};
  bool first = true;
  auto take = [&](float x, float y) {
    if (first) {
      b = {x, y, x, y};
      first = false;
      return;
    }
    b.x_min = std::min(b.x_min, x), b.x_max = std::max(b.x_max, x);
    b.y_min = std::min(b.y_min, y), b.y_max = std::max(b.y_max, y);
  };
  for (const Seg& s : outline.segs) {
    switch (s.tag) {
      case SegTag::Move:
      case SegTag::Line: take(s.p[0], s.p[1]); break;
      case SegTag::Quad: take(s.p[0], s.p[1]), take(s.p[2], s.p[3]); break;
      case SegTag::Curve: take(s.p[0], s.p[1]), take(s.p[2], s.p[3]), take(s.p[4], s.p[5]); break;
      case SegTag::Close: break;
    }
  }
  return b;
}

bool is_joiner(char32_t c) { return c == 0x200C || c == 0x200D || c == 0x25CC || (c >= 0xFE00 && c <= 0xFE0F); }

}  // namespace

struct Faces::Impl {
  struct Face {
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    float upem = 1000;
    FaceMetrics metrics;
    // A missing key means the glyph was not asked for yet; a key holding nullopt means it was
    // drawn and has no ink.
    std::unordered_map<std::uint32_t, std::optional<GlyphOutline>> outlines;
  };
  std::vector<Face> faces;
  hb_buffer_t* buffer = nullptr;
  hb_language_t language = nullptr;

  // Face has no destructor of its own, so moving one just copies its handles and they are released
  // here alone.
  ~Impl() {
    for (Face& f : faces) {
      hb_font_destroy(f.font);
      hb_face_destroy(f.face);
      hb_blob_destroy(f.blob);
    }
    hb_buffer_destroy(buffer);
  }

  // Shapes the text into the buffer; answers the glyph count.
  unsigned shape_into(std::size_t face, std::string_view text, std::optional<Direction> direction) {
    hb_buffer_clear_contents(buffer);
    const int len = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX / 2));
    hb_buffer_add_utf8(buffer, text.data(), len, 0, len);
    // Direction and language must be set before the guess, which fills in only what is still
    // unset. Without the language set, HarfBuzz would take it from the process locale.
    if (direction) hb_buffer_set_direction(buffer, *direction == Direction::Rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_language(buffer, language);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(faces[face].font, buffer, nullptr, 0);
    return hb_buffer_get_length(buffer);
  }
};

Faces::Faces(std::span<const Font> fonts) : impl_(std::make_unique<Impl>()) {
  impl_->buffer = hb_buffer_create();
  // "und": no particular language system, whatever the process locale says.
  impl_->language = hb_language_from_string("und", -1);
  impl_->faces.reserve(fonts.size());
  for (const Font& font : fonts) {
    Impl::Face f;
    const std::string_view bytes = font.bytes();
    // HarfBuzz reads these bytes in place and gets no release callback, so the font's storage must
    // outlive this object.
    f.blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                            nullptr, nullptr);
    f.face = hb_face_create(f.blob, font.index());
    f.font = hb_font_create(f.face);  // scaled to units per em: everything comes in font units
    // HarfBuzz answers unreadable data with an empty face, not a null pointer, so a glyph count of
    // zero is the sign of failure.
    if (hb_face_get_glyph_count(f.face) == 0) throw std::logic_error("font parsed before");
    f.upem = static_cast<float>(hb_face_get_upem(f.face));
    hb_font_extents_t ext{};
    hb_font_get_h_extents(f.font, &ext);
    f.metrics = {static_cast<float>(ext.ascender), static_cast<float>(ext.descender),
                 static_cast<float>(ext.line_gap)};
    impl_->faces.push_back(std::move(f));
  }
}

// Defaulted here because unique_ptr needs the complete Impl to destroy it. A moved-from Faces has
// no Impl and can only be assigned to or destroyed.
Faces::~Faces() = default;
Faces::Faces(Faces&&) noexcept = default;
Faces& Faces::operator=(Faces&&) noexcept = default;

std::size_t Faces::size() const { return impl_->faces.size(); }

std::optional<std::uint32_t> Faces::glyph_for(std::size_t face, char32_t c) const {
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(impl_->faces[face].font, c, &glyph)) return std::nullopt;
  return glyph;
}

bool Faces::has(std::size_t face, char32_t c) const { return glyph_for(face, c).has_value(); }

// Suppose face 0 has Latin, digits and space, and face 1 has Arabic and space but no digits. For
// "ab ", two Arabic letters of two bytes each, then " 1", the runs are face 0 [0, 3), face 1 [3,
// 8) and face 0 [8, 9): the second space stays in face 1, and the digit forces the change.
std::vector<Run> Faces::itemize(std::string_view text, std::size_t start, std::size_t end) const {
  std::vector<Run> runs;
  std::optional<std::size_t> current;
  for (std::size_t i = start; i < end;) {
    const utf8::Decoded d = utf8::next(text, i);
    std::size_t face = current.value_or(0);
    if (!is_joiner(d.cp) && !(current && has(*current, d.cp))) {
      for (std::size_t k = 0; k < size(); ++k)
        if (has(k, d.cp)) {
          face = k;
          break;
        }
    }
    if (!runs.empty() && runs.back().face == face)
      runs.back().end = i + d.len;
    else
      runs.push_back({face, i, i + d.len});
    current = face;
    // The loop ends only because each decoded character advances i, so the decoder must answer a
    // length of at least 1.
    i += d.len;
  }
  return runs;
}

std::vector<ShapedGlyph> Faces::shape(std::size_t face, std::string_view text,
                                      std::optional<Direction> direction) const {
  const unsigned n = impl_->shape_into(face, text, direction);
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(impl_->buffer, nullptr);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(impl_->buffer, nullptr);
  std::vector<ShapedGlyph> out(n);
  // After shaping, the codepoint field holds a glyph index, no longer a character.
  for (unsigned i = 0; i < n; ++i)
    out[i] = {info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].y_advance, pos[i].x_offset,
              pos[i].y_offset};
  return out;
}

float Faces::measure(std::string_view text, float size) const {
  float width = 0;
  for (const Run& run : itemize(text, 0, text.size())) {
    const unsigned n = impl_->shape_into(run.face, text.substr(run.start, run.end - run.start), std::nullopt);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(impl_->buffer, nullptr);
    // Scaled run by run because faces may differ in units per em: at size 24, an advance of 500 in
    // a 1000-unit face and one of 1024 in a 2048-unit face add 12 dots each.
    const float s = scale(run.face, size);
    for (unsigned i = 0; i < n; ++i) width += static_cast<float>(pos[i].x_advance) * s;
  }
  return width;
}

float Faces::units_per_em(std::size_t face) const { return impl_->faces[face].upem; }

const FaceMetrics& Faces::metrics(std::size_t face) const { return impl_->faces[face].metrics; }

std::int32_t Faces::advance(std::size_t face, std::uint32_t glyph) const {
  return hb_font_get_glyph_h_advance(impl_->faces[face].font, glyph);
}

const std::optional<GlyphOutline>& Faces::outline(std::size_t face, std::uint32_t glyph) const {
  Impl::Face& f = impl_->faces[face];
  // One lookup both finds and reserves the entry, so a glyph without ink is not drawn again.
  // References into an unordered_map survive rehashing, so outlines returned earlier stay valid as
  // the cache grows.
  auto [it, inserted] = f.outlines.try_emplace(glyph);
  if (inserted) {
    Outline outline;
    hb_font_get_glyph_shape(f.font, glyph, outline_funcs(), &outline);
    if (!outline.segs.empty()) {
      // The box is taken before the outline is moved into the cache, while its segments are still
      // there.
      const Box box = box_of(outline);
      it->second = GlyphOutline{std::move(outline), box};
    }
  }
  return it->second;
}

}  // namespace pos_core::text_raster
