// Restaurant documents, independent of the printer, and their renderer.
//
// A `Doc` is a list of blocks (Title, Row, Item, Text, Rule, Qr) whose texts
// are English with an optional Arabic second text (`BiText`); the Arabic
// lines print only when the document is `bilingual`. `render_all` turns
// documents into one ESC/POS job for one profile: ESC @, each document's
// blocks, then ESC d 1 and the cut after each. Text the code pages hold goes
// out as text; other text is drawn with the print fonts (sizes from
// `base_size`: titles 2.0 / 1.0, their Arabic 1.6 / 1.1, Arabic under rows
// and centred texts 0.9, everything else 1.0) or left out with a warning.
//
// Amounts and values are never cut: a row whose label and amount do not fit
// on one line (label + amount >= W) prints the label wrapped and the amount
// on a line of its own, right-aligned; an amount no code page holds is drawn
// right-aligned at the normal size (or left out with the warning when no
// font covers it), so a value never fails the job. The first builder error
// (a profile that fails validation, an image or QR code that cannot be made)
// ends rendering; no partial job is returned.
//
// The text helpers are the shared wording of every document: `money`
// (decimals raised to a precision, never lowered), `trim_zeros` (normalised;
// -0 prints 0), `is_zero`, `signed_amount` (a deduction with "-"), `filled`,
// `day_text` (YYYY-MM-DD as DD/MM/YYYY), `as_of_text` (when a balance
// stands, in the paper's own date form), `wording` and `bilingual` of the
// outlet's company data, the document `header`, `prices_note`,
// `channel_text` and `count_label`, and the payment modes in the paper's
// languages: `mode_names` (the outlet's Arabic name of each mode that has
// one, trimmed), `mode_text` (the mode with its Arabic name, none when the
// outlet gives none) and `modes_text` (a list of modes joined by " + ",
// each named so). Unparsable numbers are returned as they are.
//
// Plain values and pure functions; any number of jobs may render at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/erp/wire/payments.hpp"
#include "pos_core/escpos/builder.hpp"
#include "pos_core/text_raster/text_raster.hpp"
#include "pos_core/types/profile_view.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::printing::doc {

struct BiText {
  std::string en;
  std::optional<std::string> ar;
  bool operator==(const BiText&) const = default;
};

struct Title {
  BiText text;
  bool big = false;
  bool bold = false;
};
struct Row {
  BiText label;
  std::string amount;
  bool bold = false;
};
struct Item {
  std::string name;
  std::string qty;
  std::string amount;
  std::vector<std::string> modifiers;
  std::optional<std::string> name_ar;
  bool child = false;
};
struct Text {
  BiText text;
};
struct Rule {};
struct Qr {
  std::string data;
};

using Block = std::variant<Title, Row, Item, Text, Rule, Qr>;

struct Doc {
  std::vector<Block> blocks;
  bool bilingual = false;
};

struct Wording {
  BiText tax, tax_id, invoice, receipt;
};

RestResult<pos_core::escpos::Bytes> render_all(const pos_core::escpos::PrinterProfile& profile,
                                               const std::vector<Doc>& docs,
                                               const pos_core::text_raster::TextRaster* raster);

// Label left and amount right on one line when they fit, else on two.
RestResult<void> columns_or_two_lines(pos_core::escpos::EscPos& b, const pos_core::text_raster::TextRaster* raster,
                                      std::string_view label, std::string_view amount);

BiText bi(std::string en, std::string ar);
std::string ar_of(const BiText& pair);
Block row(BiText label, std::string amount, bool bold = false);
Wording wording(const pos_core::types::CompanyView& company);
bool bilingual(const pos_core::types::CompanyView& company);
std::vector<Block> header(const pos_core::types::CompanyView& company, const Wording& wording);
BiText prices_note(const BiText& tax, bool included);
BiText channel_text(std::string_view order_type, const std::optional<std::string>& provider);
BiText count_label(const BiText& label, std::uint32_t count);

// Mode of payment -> its Arabic name.
using ModeNames = std::map<std::string, std::string, std::less<>>;
ModeNames mode_names(const std::vector<pos_core::erp::wire::BootstrapPayment>& methods);
BiText mode_text(std::string_view mode, const ModeNames& names);
BiText modes_text(std::string_view modes, const ModeNames& names);

std::string money(std::string_view text, std::uint32_t precision);
std::string trim_zeros(std::string_view text);
bool is_zero(std::string_view text);
std::string signed_amount(std::string_view text);
std::optional<std::string> filled(std::string_view text);
std::string day_text(std::string_view date);
// When a balance stands: the hours and minutes of a "YYYY-MM-DD HH:MM" (or
// ISO) time when its date is the paper's own (`paper_date`, its first ten
// characters), else its date and time; a text of another form as it is.
std::string as_of_text(std::string_view as_of, std::string_view paper_date);

}  // namespace restaurant_core::printing::doc
