// A bill part as a cart, its priced quote, and the bill view the interface
// shows.
//
// `part_cart` makes one fixed-rate cart line per bill line (key "<line
// id>#<position>") and per child line ("<line id>#<position>+<child
// index>", under its line's cart position), then the service charge
// ("service_charge": the part's subtotal x percent / 100, only when the part
// has lines) and the tip ("tip", only above zero, even for a part without
// lines). The cart carries the extras' tax-row template when it has lines.
//
// `bill_quote` reads the priced cart back: lines by key, the items total
// (the first `item_lines` amounts), the tax entries with their inclusive and
// service-charge marks, the service charge (its line, or in tax-row mode the
// service-charge tax entries) and the tip. `empty_quote` is the quote of a
// part without lines.
//
// `bill_view` shows each part with lines (every part in item mode), the bill
// total (the first part's payable in equal mode, else the sum of the
// payables), the equal amounts, what is paid and due, the share problems and
// the whole bill's figures (`whole_quote`): what the parts' quotes add up to,
// the order's items total, service charge, taxes, tip and rounding over every
// part, paid or not, its payable the bill total. A screen that shows the
// order's figures reads them there, whatever the split. The kept split is
// the bill computation's to set (none here).
// Equal amounts: N = parts (at least 2, `equal_parts`); the total divided
// into N amounts cut toward zero, the last share taking the rest. A paid
// share shows the amount its record was paid for (without one, its amount
// of the total). The shares not yet paid keep their amounts of the total
// while these add up to what is still due (total less paid, never below 0);
// when they do not (the bill changed after a share was paid) they divide
// what is still due the same way. Due: total less paid in equal mode or without paid-part records;
// otherwise the sum of the payables of the parts not paid, so that paying
// what is shown as due settles the order. `part_amount` is the amount due of
// one part id ("part-<n>" in an equal split, `share_number`): each share
// has one spelling, so that a paid share is known as paid under its one id.
//
// All amounts in the records are decimal texts: quantities and rates plain
// (`shares::plain`), amounts with exactly the money precision's places.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/types/cart.hpp"
#include "restaurant_core/bill/parts.hpp"
#include "restaurant_core/bill/request.hpp"

namespace restaurant_core::bill {

struct ServiceChargeLine {
  std::string item_code;
  Decimal percent;
  bool taxable = false;
  bool operator==(const ServiceChargeLine&) const = default;
};

struct TipLine {
  std::string item_code;
  Decimal amount;
  bool operator==(const TipLine&) const = default;
};

struct Extras {
  std::optional<ServiceChargeLine> service_charge;
  std::optional<std::string> tax_row_template;
  Decimal tax_row_percent;
  std::optional<TipLine> tip;
  bool operator==(const Extras&) const = default;
};

struct PartCart {
  pos_core::types::CartInput cart;
  std::vector<std::string> keys;
  std::size_t item_lines = 0;
};

struct QuoteLine {
  std::string key, qty, rate, amount, net_amount, tax_amount;
  bool operator==(const QuoteLine&) const = default;
};

struct TaxEntry {
  std::string account_head, description;
  std::optional<std::string> description_ar;
  std::string rate;
  bool inclusive = false;
  bool service_charge = false;
  std::string taxable, amount;
  bool operator==(const TaxEntry&) const = default;
};

struct ServiceChargeQuote {
  std::string amount, percent, mode;  // mode: "line_item" or "tax_row"
  bool taxable = false;
  bool operator==(const ServiceChargeQuote&) const = default;
};

struct QuoteTotals {
  std::string total_qty, total, net_total;
  std::vector<TaxEntry> taxes;
  std::string total_taxes, grand_total, rounding_adjustment, rounded_total;
  bool operator==(const QuoteTotals&) const = default;
};

struct BillQuote {
  std::vector<QuoteLine> lines;
  std::string items_total;
  std::optional<ServiceChargeQuote> service_charge;
  std::optional<std::string> tip;
  QuoteTotals totals;
  std::string payable;
  bool operator==(const BillQuote&) const = default;
};

struct LineView {
  std::string line_id, item_code, item_name, qty, rate, amount;
  std::optional<ShareMark> share;
  bool operator==(const LineView&) const = default;
};

struct PartView {
  std::string id;
  std::optional<std::int64_t> seat;
  std::vector<LineView> lines;
  BillQuote quote;
  bool paid = false;
  std::optional<std::string> invoice_local_id;
  bool operator==(const PartView&) const = default;
};

struct HoldView {
  std::string part_id;
  std::string device_name;
  std::optional<std::string> cashier_name;
  bool mine = false;
  std::optional<std::string> until;
  bool operator==(const HoldView&) const = default;
};

// The shares of an equal split another device of the outlet took and
// holds: its name, their money and the modes it took them in.
struct HeldElsewhere {
  std::string device_name;
  std::string amount;
  std::vector<std::string> modes;
  bool operator==(const HeldElsewhere&) const = default;
};

struct BillView {
  std::string order_local_id;
  SplitRequest split;
  // The split the bill's payments were taken in (its progress's request),
  // kept when every part it paid was given back so that the bill screen
  // opens in it; none without a progress. Once something stands paid it
  // is `split`, and `locked`.
  std::optional<SplitRequest> kept_split;
  bool locked = false;
  // While no part stands paid: the split a part is held in by another
  // device of the outlet, or by this one with its payment started or its
  // sale accepted (holds::split_keeper), which the bill keeps while that
  // hold stands, and the words a request for another split meets
  // (holds::split_stays_words). Set by the bill computation; none here.
  std::optional<SplitRequest> held_split;
  std::optional<std::string> split_stays;
  std::vector<PartView> parts;
  std::optional<std::vector<std::string>> equal_amounts;
  std::vector<std::string> paid_parts;
  std::string total, paid, due;
  // The whole bill over all its parts (`whole_quote`).
  BillQuote whole;
  std::map<std::string, std::string> share_errors;
  std::vector<HoldView> holds;
  std::vector<HeldElsewhere> held_elsewhere;
  std::optional<pos_core::json::Value> credit_so_far;
  // What a whole-order void gives back, row by row (refunds::TakenRow):
  // set by the bill computation, an empty list here.
  pos_core::json::Value taken = pos_core::json::Value::array();
  bool operator==(const BillView&) const = default;
};

// The text read as a decimal; 0 when it is not one.
Decimal dec(std::string_view text);

pos_core::types::CartLineInput fixed_line(std::string item_code, std::string qty, std::string uom, const Decimal& rate,
                                          std::optional<std::string> notes, std::optional<std::uint32_t> parent);

PartCart part_cart(const std::vector<BillLine>& lines, const std::vector<SplitSource>& sources, const Extras& extras,
                   std::uint32_t money, std::uint32_t rate);

BillQuote empty_quote(std::uint32_t money);

BillQuote bill_quote(const pos_core::service::sales::CartTotals& priced, const std::vector<std::string>& keys,
                     std::size_t item_lines, const Extras& extras, const std::map<std::string, bool>& inclusive,
                     const std::set<std::string>& service_heads, std::uint32_t money);

BillView bill_view(std::string order_local_id, const SplitRequest& split,
                   const std::vector<std::pair<BillPart, BillQuote>>& parts, const std::vector<SplitSource>& sources,
                   const std::map<std::string, std::string>& problems, const std::map<std::string, std::string>& paid,
                   const Decimal& paid_amount, std::uint32_t money,
                   const std::vector<store::PaidPart>& records = {});

// The parts' quotes added up: items total, service charge (its percent, mode
// and taxable mark those of the first part that has one), tip, the totals,
// and the tax entries merged by account head in the order first met (their
// taxable base and amount added up, the rest as first met); no cart lines;
// amounts at the money precision, the quantity plain. The quote of no
// parts is `empty_quote`.
BillQuote whole_quote(const std::vector<PartView>& parts, std::uint32_t money);

// The number of shares of an equal split: "parts", at least 2.
std::uint32_t equal_parts(const SplitRequest& split);

std::optional<Decimal> part_amount(const BillView& view, std::string_view part_id);
// The share number of an equal split's part id: "part-" and the number
// written in digits alone, without a sign or a leading zero; none for any
// other text.
std::optional<std::uint64_t> share_number(std::string_view part_id);

// The view as the interface receives it (keys in the documented order).
pos_core::json::Value to_json(const BillView& view);
pos_core::json::Value to_json(const BillQuote& quote);
// What those write.
pos_core::json::schema::Schema bill_view_schema();
pos_core::json::schema::Schema bill_quote_schema();

}  // namespace restaurant_core::bill
