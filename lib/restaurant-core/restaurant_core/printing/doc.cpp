/*
 * Turns documents made of blocks into ESC/POS bytes and builds the bilingual wording, labels and
 * number texts that go into them. render_all runs each block of a document through Renderer, which
 * prints text the printer's code page can show and hands other text to the drawing helpers. Arabic
 * lines appear only when the document is bilingual and the text has an Arabic part. The helpers
 * further down are pure functions: blank company fields count as missing, and text that cannot be
 * read as a number or day is returned as it came.
 */
#include "restaurant_core/printing/doc.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "restaurant_core/printing/lines.hpp"

namespace restaurant_core::printing::doc {

namespace {

namespace text = pos_core::text;
using pos_core::escpos::Align;
using pos_core::escpos::PrinterProfile;

struct Sizes {
  float normal, small, title_big, title, title_ar_big, title_ar;
};

// With a base of 20 the sizes before clamping are 20 normal, 18 small, 40 and 20 for titles, 32
// and 22 for Arabic titles.
Sizes sizes_of(const PrinterProfile& p) {
  const float base = base_size(p);
  return {clamp_size(base), clamp_size(0.9f * base), clamp_size(2.0f * base),
          clamp_size(base), clamp_size(1.6f * base), clamp_size(1.1f * base)};
}

TextStyle style(float size, Align a, bool bold) {
  return TextStyle{size, 1.0f, static_cast<std::uint8_t>(a), bold};
}

std::string_view rtrim_ascii_ws(std::string_view s) {
  // Trailing Unicode white space only.
  const std::string_view t = text::trim(s);
  if (t.empty()) return t;
  // Keeps the leading indent: for "  2 x " the trimmed view starts 2 bytes in and is 3 long, so
  // the first 5 bytes stay. This needs trim to return a view into the same text; the empty case
  // has left already, as its pointer may not point there.
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

// A value at the right: code-page text, else drawn right-aligned at the
// normal size (left out with the warning when no font covers it).
RestResult<void> value_line(EscPos& b, const TextRaster* raster, std::string_view value) {
  if (b.can_print_text(value)) {
    TRY(line_wrapped(b, value));
    return {};
  }
  TRY(line_any(b, raster, value, style(sizes_of(b.profile()).normal, Align::Right, false)));
  return {};
}

// Visitor with one overload for each kind of block. An overload that changes the alignment sets it
// back to left before it succeeds, so blocks do not depend on their neighbours. It holds a
// reference to the builder, which must outlive it.
struct Renderer {
  EscPos& b;
  const TextRaster* raster;
  bool bilingual;
  Sizes s;

  RestResult<void> operator()(const Title& t) {
    b.align(Align::Center);
    b.bold(t.bold);
    const std::string_view en = text::trim(t.text.en);
    // Double size takes two columns a character: on 48 columns a title of 20 needs 40 and is
    // doubled, one of 25 would need 50 and stays single.
    if (t.big) b.size(b.profile().chars >= 2 * pos_core::utf8::count(en) ? 2 : 1);
    if (b.can_print_text(en)) {
      TRY(line_wrapped(b, en));
    } else {
      b.normal();
      b.align(Align::Center);
      TRY(line_any(b, raster, en, style(t.big ? s.title_big : s.title, Align::Center, t.bold)));
    }
    b.normal();
    b.align(Align::Center);
    if (bilingual && t.text.ar)
      TRY(line_any(b, raster, *t.text.ar, style(t.big ? s.title_ar_big : s.title_ar, Align::Center, t.bold)));
    b.align(Align::Left);
    return {};
  }

  RestResult<void> operator()(const Row& r) {
    b.bold(r.bold);
    if (b.can_print_text(r.label.en)) {
      TRY(columns_or_two_lines(b, raster, r.label.en, r.amount));
    } else {
      // A label the code page cannot show cannot share a line of columns with its amount, so it
      // gets its own line and the amount follows at the right.
      TRY(line_any(b, raster, r.label.en, style(s.normal, Align::Left, r.bold)));
      b.align(Align::Right);
      TRY(value_line(b, raster, text::trim(r.amount)));
      b.align(Align::Left);
    }
    b.bold(false);
    if (bilingual && r.label.ar) TRY(line_any(b, raster, *r.label.ar, style(s.small, Align::Right, r.bold)));
    return {};
  }

  RestResult<void> operator()(const Item& i) {
    b.bold(!i.child);
    TRY(line_any(b, raster, (i.child ? "  + " : "") + i.name, style(s.normal, Align::Left, !i.child)));
    b.bold(false);
    if (bilingual && i.name_ar) TRY(line_any(b, raster, *i.name_ar, style(s.normal, Align::Right, false)));
    // These spaces survive because columns_or_two_lines trims only the end of its label; they set
    // the quantity under the name, deeper for a child.
    const std::string qty = (i.child ? "    " : "  ") + i.qty;
    if (b.can_print_text(qty)) {
      TRY(columns_or_two_lines(b, raster, qty, i.amount));
    } else {
      b.align(Align::Right);
      TRY(value_line(b, raster, text::trim(i.amount)));
      b.align(Align::Left);
    }
    for (const std::string& m : i.modifiers) TRY(line_any(b, raster, "    * " + m, style(s.normal, Align::Left, false)));
    return {};
  }

  RestResult<void> operator()(const Text& t) {
    b.align(Align::Center);
    TRY(line_any(b, raster, t.text.en, style(s.normal, Align::Center, false)));
    if (bilingual && t.text.ar) TRY(line_any(b, raster, *t.text.ar, style(s.small, Align::Center, false)));
    b.align(Align::Left);
    return {};
  }

  RestResult<void> operator()(const Rule&) {
    TRY(b.rule());
    return {};
  }

  RestResult<void> operator()(const Qr& q) {
    TRY(b.qr(q.data, pos_core::escpos::QrOptions{Align::Center, pos_core::escpos::QrLevel::M, 6}));
    return {};
  }
};

}  // namespace

// Puts label and amount on one line when they fit, else the amount goes right-aligned on the next.
// The label is not tested here, so callers check first that the code page can print it.
RestResult<void> columns_or_two_lines(EscPos& b, const TextRaster* raster, std::string_view label,
                                      std::string_view amount) {
  const std::string_view l = rtrim_ascii_ws(label);
  const std::string_view a = text::trim(amount);
  const std::size_t w = b.line_width();
  // Strictly less leaves at least one blank column between the two: at width 48, 30 + 17 share a
  // line, while 31 + 17 take two.
  if (pos_core::utf8::count(l) + pos_core::utf8::count(a) < w && b.can_print_text(a)) {
    TRY(b.columns(l, a));
    return {};
  }
  TRY(line_wrapped(b, l));
  b.align(Align::Right);
  TRY(value_line(b, raster, a));
  b.align(Align::Left);
  return {};
}

// Joins all documents into one job, each ending with its own feed and cut. The first block that
// fails ends the whole job with its error, so no bytes come back even for documents already
// rendered.
RestResult<pos_core::escpos::Bytes> render_all(const PrinterProfile& profile, const std::vector<Doc>& docs,
                                               const TextRaster* raster) {
  EscPos b = TRY(EscPos::make(profile));
  for (const Doc& d : docs) {
    Renderer r{b, raster, d.bilingual, sizes_of(profile)};
    for (const Block& block : d.blocks) TRY(std::visit(r, block));
    b.feed(1);
    b.cut();
  }
  return std::move(b).into_bytes();
}

BiText bi(std::string en, std::string ar) { return BiText{std::move(en), std::move(ar)}; }

std::string ar_of(const BiText& pair) { return pair.ar ? *pair.ar : pair.en; }

Block row(BiText label, std::string amount, bool bold) { return Row{std::move(label), std::move(amount), bold}; }

// The test for a blank field used throughout: white space alone gives nothing, other text comes
// back trimmed.
std::optional<std::string> filled(std::string_view t) {
  const std::string_view s = text::trim(t);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

ModeNames mode_names(const std::vector<pos_core::erp::wire::BootstrapPayment>& methods) {
  ModeNames out;
  for (const auto& m : methods)
    if (m.mode_of_payment_ar)
      if (auto ar = filled(*m.mode_of_payment_ar)) out.emplace(m.mode_of_payment, std::move(*ar));
  return out;
}

BiText mode_text(std::string_view mode, const ModeNames& names) {
  const auto at = names.find(mode);
  return BiText{std::string(mode), at != names.end() ? std::optional<std::string>(at->second) : std::nullopt};
}

BiText modes_text(std::string_view modes, const ModeNames& names) {
  // The full text is looked up first, since a single mode's own name may contain the joining " +
  // ".
  if (names.contains(modes)) return mode_text(modes, names);
  constexpr std::string_view kJoin = " + ";
  std::string ar;
  bool named = false;
  for (std::size_t start = 0;;) {
    const std::size_t at = modes.find(kJoin, start);
    // For "Cash + Card" the join is found at 4, so the first part is "Cash" and the next starts at
    // 7; no further join is found and the rest is taken whole.
    const BiText one = mode_text(modes.substr(start, at == std::string_view::npos ? at : at - start), names);
    named = named || one.ar.has_value();
    ar += ar_of(one);
    if (at == std::string_view::npos) break;
    ar += kJoin;
    start = at + kJoin.size();
  }
  // One Arabic name is enough for an Arabic line, in which unnamed modes keep their English text.
  // With none there is no Arabic part, which would only repeat the English.
  return BiText{std::string(modes), named ? std::optional<std::string>(std::move(ar)) : std::nullopt};
}

namespace {
std::string or_default(const std::optional<std::string>& v, std::string_view fallback) {
  if (v)
    if (auto f = filled(*v)) return *f;
  return std::string(fallback);
}
}  // namespace

Wording wording(const pos_core::types::CompanyView& c) {
  Wording w;
  w.tax = bi(or_default(c.tax_name, "Tax"), or_default(c.tax_name_ar, "الضريبة"));
  w.tax_id = bi(or_default(c.tax_id_label, "Tax ID"), or_default(c.tax_id_label_ar, "الرقم الضريبي"));
  w.invoice = bi(or_default(c.invoice_title, "Invoice"), or_default(c.invoice_title_ar, "فاتورة"));
  // Must come after the invoice title, which it falls back to: a company that sets only that title
  // gets it on receipts too. Reading the Arabic part without a test relies on bi always filling
  // it.
  w.receipt = bi(or_default(c.receipt_title, w.invoice.en), or_default(c.receipt_title_ar, *w.invoice.ar));
  return w;
}

// One filled Arabic field among these four is enough. The defaults from wording do not count, so a
// company without Arabic entries prints in English only.
bool bilingual(const pos_core::types::CompanyView& c) {
  for (const auto* f : {&c.company_name_ar, &c.invoice_title_ar, &c.receipt_title_ar, &c.tax_name_ar})
    if (*f && filled(**f)) return true;
  return false;
}

std::vector<Block> header(const pos_core::types::CompanyView& c, const Wording& w) {
  std::vector<Block> out;
  std::optional<std::string> ar;
  if (c.company_name_ar) ar = filled(*c.company_name_ar);
  out.push_back(Title{BiText{c.company_name, ar}, true, true});
  for (const std::string& line : c.address_lines) out.push_back(Text{BiText{line, std::nullopt}});
  if (c.phone)
    if (auto phone = filled(*c.phone)) out.push_back(Text{BiText{*phone, std::nullopt}});
  // The label from Wording is joined to the number in both languages; a blank number drops the
  // line altogether.
  if (c.tax_id)
    if (auto id = filled(*c.tax_id))
      out.push_back(Text{bi(fmt::format("{}: {}", w.tax_id.en, *id), fmt::format("{}: {}", ar_of(w.tax_id), *id))});
  if (c.cr_number)
    if (auto cr = filled(*c.cr_number))
      out.push_back(Text{bi(fmt::format("CR No.: {}", *cr), fmt::format("السجل التجاري: {}", *cr))});
  return out;
}

BiText prices_note(const BiText& tax, bool included) {
  if (included) return bi(fmt::format("Prices include {}", tax.en), fmt::format("الأسعار شاملة {}", ar_of(tax)));
  return bi(fmt::format("Prices exclude {}", tax.en), fmt::format("الأسعار غير شاملة {}", ar_of(tax)));
}

// A filled provider name wins over the order type, so a delivery through a provider shows only
// that name, without Arabic. The QR test is case-sensitive, and an unknown type becomes "Other".
BiText channel_text(std::string_view order_type, const std::optional<std::string>& provider) {
  if (provider)
    if (auto p = filled(*provider)) {
      if (*p == "QR") return bi("QR", "طلبات QR");
      return BiText{*p, std::nullopt};
    }
  if (order_type == "takeaway") return bi("Takeaway", "سفري");
  if (order_type == "delivery") return bi("Delivery", "توصيل");
  if (order_type == "dine_in") return bi("Dine-in", "محلي");
  if (order_type == "quick_sale") return bi("Quick sale", "بيع سريع");
  return bi("Other", "أخرى");
}

BiText count_label(const BiText& label, std::uint32_t count) {
  BiText out{fmt::format("{} ({})", label.en, count), std::nullopt};
  if (label.ar) out.ar = fmt::format("{} ({})", *label.ar, count);
  return out;
}

// Pads but never rounds: at precision 2, "5" becomes "5.00" while "5.125" keeps its three
// decimals.
std::string money(std::string_view t, std::uint32_t precision) {
  auto d = pos_core::Decimal::from_text(text::trim(t));
  if (!d) return std::string(t);
  if (d->scale() < precision) return d->rescale(precision).to_string();
  return d->to_string();
}

std::string trim_zeros(std::string_view t) {
  auto d = pos_core::Decimal::from_text(text::trim(t));
  if (!d) return std::string(t);
  std::string out = d->normalize().to_string();
  // Zero must not print with a minus sign.
  if (out == "-0") out = "0";
  return out;
}

// Text that is not a number counts as zero, which also makes signed_amount leave it alone.
bool is_zero(std::string_view t) {
  auto d = pos_core::Decimal::from_text(t);
  return !d || d->is_zero();
}

// Shows an amount as a deduction: "5.00" becomes "-5.00", while "-5.00" and "0.00" stay as they
// are.
std::string signed_amount(std::string_view t) {
  if (is_zero(t) || t.starts_with("-")) return std::string(t);
  return fmt::format("-{}", t);
}

std::string day_text(std::string_view d) {
  auto digit = [&](std::size_t i) { return d[i] >= '0' && d[i] <= '9'; };
  // The length is tested first so that the indexes stay in range. Only the shape is checked, so a
  // month of 13 would pass and be reordered too.
  if (d.size() == 10 && d[4] == '-' && d[7] == '-' && digit(0) && digit(1) && digit(2) && digit(3) && digit(5) &&
      digit(6) && digit(8) && digit(9))
    return fmt::format("{}/{}/{}", d.substr(8, 2), d.substr(5, 2), d.substr(0, 4));
  return std::string(d);
}

std::string as_of_text(std::string_view t, std::string_view paper_date) {
  // A cut may not fall inside a UTF-8 character, whose continuation bytes have 10 as their top
  // bits. The end of the text counts as a boundary, which lets a text of exactly 16 bytes through.
  const auto boundary = [&](std::size_t i) { return i >= t.size() || (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80; };
  if (t.size() < 16 || !boundary(10) || !boundary(11) || !boundary(16)) return std::string(t);
  const std::string_view day = t.substr(0, 10);
  const std::string_view time = t.substr(11, 5);
  // Only the first ten bytes of the paper's date are compared, so it may carry a time as well. On
  // the same day the hour and minute are enough; otherwise the day goes in front.
  if (paper_date.substr(0, std::min<std::size_t>(paper_date.size(), 10)) == day) return std::string(time);
  return fmt::format("{} {}", day, time);
}

}  // namespace restaurant_core::printing::doc
