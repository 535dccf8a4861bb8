// An order's billable lines and the bill parts a split cuts them into.
//
// `sources` turns the order's lines into `SplitSource`s: every line whose
// status is not exactly "cancelled", in order, with its name and unit from
// the line or the catalogue lookup, the modifiers that carry an item code
// (`billed_as_item`) as child items of their own, the others added to the
// rate (price delta x quantity) and written as notes (`line_notes`: "2 x
// Extra cheese", the name alone for a quantity of 1), the line's own notes
// last, all joined with "; " and cut to 500 characters.
//
// `build_parts` never fails. Parts by mode:
//   none, equal  one part "all" with every line
//   item         "bill-1" ... "bill-n" (n = bills, 1 when 0); each line goes
//                to the bill its assign index names (below 0: the first,
//                past the last: the last, missing: the first)
//   seat         "seat-<n>" per distinct seat above 0, ascending, then
//                "shared" for the lines without a seat (or seat 0 or below)
// In item and seat mode each entry of `shares` (in key order) with two or
// more distinct valid part indices divides its line into shares
// (shares.hpp): the line leaves every part and each target part gets one
// share line (index j of k). A line that cannot be divided stays where it
// was and its id is reported in `problems` with "whole_uom", "too_small" or
// "bad_parts". A child that cannot be divided is folded into its line's
// share rates.
//
// With the bill progress of an order that has paid parts, a paid part stays
// as it was paid (item and seat mode): each line or share its record names
// is put back on it, and any other line that lands on a paid part (a dish
// added or moved after the payment) goes to the first part still to be
// paid, or to a new part when every part is paid ("bill-<n+1>"; "shared",
// then "shared-<n>" in seat mode). A recorded share that the split no longer
// makes is reported as "bad_parts". Paid parts recorded without their lines
// (progress kept before lines were recorded) are left as built.
//
// Plain values and pure functions (the lookup is the caller's); safe from any
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::bill {

using pos_core::Decimal;

inline constexpr std::size_t kMaxNoteChars = 500;

struct ChildSource {
  std::string item_code;
  std::string item_name;
  std::string uom;
  Decimal qty;  // per unit of the parent line
  Decimal rate;
  bool whole = false;
  bool operator==(const ChildSource&) const = default;
};

struct SplitSource {
  std::optional<std::int64_t> seat;
  std::string line_id;
  std::string item_code;
  std::string item_name;
  std::string uom;
  std::vector<ChildSource> children;
  std::vector<Decimal> share_qtys;
  std::optional<std::string> notes;
  Decimal qty;
  Decimal rate;
  bool whole = false;
  bool operator==(const SplitSource&) const = default;
};

// What the catalogue says of an item code (and the unit asked for, if any).
struct CatalogEntry {
  std::string item_name;
  std::string uom;
  bool whole = false;
};
using CatalogLookup = std::function<CatalogEntry(std::string_view item_code, std::optional<std::string_view> uom)>;

std::optional<std::string> billed_as_item(const engine::model::Modifier& modifier);
std::vector<std::string> line_notes(const std::vector<engine::model::Modifier>& modifiers);
std::vector<SplitSource> sources(const std::vector<engine::model::Line>& lines, const CatalogLookup& lookup);

struct ChildLine {
  Decimal qty;
  Decimal rate;
  std::size_t index = 0;  // in the source's children
  bool operator==(const ChildLine&) const = default;
};

struct ShareMark {
  std::uint32_t index = 0;  // from 1
  std::uint32_t count = 0;
  bool operator==(const ShareMark&) const = default;
};

struct BillLine {
  std::string line_id;
  Decimal qty;
  Decimal rate;
  std::vector<ChildLine> children;
  std::optional<ShareMark> share;
  // qty x rate plus each child's qty x rate, each rounded at `money`.
  Decimal amount(std::uint32_t money) const;
  bool operator==(const BillLine&) const = default;
};

struct BillPart {
  std::optional<std::int64_t> seat;
  std::string id;
  std::vector<BillLine> lines;
  bool operator==(const BillPart&) const = default;
};

struct Precisions {
  std::uint32_t money = 2;
  std::uint32_t rate = 2;
  std::uint32_t qty = 3;
};

struct BuiltParts {
  std::vector<BillPart> parts;
  std::map<std::string, std::string> problems;  // line id -> problem code
};

BillLine whole(const SplitSource& source);
BuiltParts build_parts(const std::vector<SplitSource>& sources, const SplitRequest& split, const Precisions& p,
                       const store::BillProgress* progress = nullptr);

// The paid lines of a part as its record keeps them.
std::vector<store::PaidLine> paid_lines(const BillPart& part);

}  // namespace restaurant_core::bill
