// Working out a return before it is quoted, stored or settled: the sold
// invoice resolved into its lines with what is still returnable after every
// earlier return (this till's, the outlet's other tills' and the server's),
// the cashier's lines checked and priced, and the return's value split
// between the customer's house account and a refund.
//
// `resolve_local` reads one of this till's sales (with the server's copy of
// it when one is at hand and belongs to it); `resolve_server` reads an
// invoice known from the server (or the outlet hub) alone, falling back to
// the local sale when the server's copy names one of this till. A line's
// returned quantity is `combine`d: the local total, or, when the server gives
// a figure, the larger of the local total and the server's figure plus what
// local returns the server has not counted yet.
//
// `plan_return` checks the input lines in order (500 at most, each on the
// sold invoice, listed once, a quantity of at most six decimals that the unit
// allows and that is still returnable; zero skips a line) and prices them as
// negative quantities at the rate each line was sold at. `credit_split`
// decides how much of the return goes back to the account.
//
// What callers may rely on: these functions only read, inside the caller's
// database step; every refusal is a Validation error with the cashier's text
// (Offline "The original invoice must be looked up on the server first" for
// a server invoice not fetched in this process); database failures are
// Internal. Plain values; one thread at a time, as the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/domain/pricing.hpp"
#include "pos_core/erp/wire/server_invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/returns.hpp"
#include "pos_core/types/return_source.hpp"

namespace pos_core::service::returns {

inline constexpr std::size_t kMaxReturnLines = 500;
inline constexpr std::string_view kNotLookedUp = "The original invoice must be looked up on the server first";
inline constexpr std::string_view kLoyaltyPaid =
    "Return this invoice from tavelo erp: it was partly paid with loyalty points";

struct ReturnLineInput {
  std::uint32_t line_no = 0;
  std::string qty;  // decimal text
};

// One mode's part of a refund given back in several modes.
struct RefundRow {
  std::string mode;
  Decimal amount;  // positive: what goes back in this mode
  std::optional<std::string> reference;
};

struct ReturnInput {
  bool server_source = false;
  std::optional<std::string> source_local_id;
  std::optional<std::string> source_server_name;
  std::vector<ReturnLineInput> lines;
  std::string refund_mode;
  std::optional<std::string> reason;
  std::optional<std::string> credit_to_account;
  // When given, the refund goes back in these modes instead of
  // `refund_mode` (each a mode of the profile, together exactly the
  // refund), as a whole return of a sale paid in several modes gives each
  // mode its own back.
  std::vector<RefundRow> refunds{};
};

struct SourceLine {
  std::uint32_t line_no = 0;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string uom;
  std::vector<std::string> pricing_rules;
  std::optional<std::string> row_name;
  std::optional<std::string> item_tax_template;
  std::optional<std::string> batch_no;
  std::optional<std::string> batch_expiry;
  std::optional<std::string> tax_code;
  Decimal sold_qty;
  Decimal returned_qty;
  Decimal conversion_factor;
  Decimal price_list_rate;
  Decimal discount_percentage;
  Decimal rate;
  bool is_free_item = false;

  Decimal returnable() const;
};

struct ResolvedSource {
  std::optional<std::int64_t> on_account_minor;
  std::int64_t credited_minor = 0;
  std::optional<std::string> local_id;
  std::optional<std::string> server_name;
  std::optional<std::string> offline_number;
  std::optional<std::string> branch_local_id;
  std::optional<std::string> customer;  // the server's name
  std::optional<std::string> customer_local_id;
  std::string customer_name;
  // The customer's local id when the server has not named the customer.
  std::optional<std::string> customer_local_id_for_server;
  std::optional<std::string> customer_tax_id;
  std::string posting_date;
  std::string currency;
  std::optional<std::string> taxes_and_charges;
  Decimal grand_total;
  std::vector<SourceLine> lines;
  std::vector<types::ReturnPayment> payments;
  std::optional<std::string> depends_on;
  bool server_source = false;
  bool server_confirmed = false;

  types::ReturnSource view(std::uint32_t precision) const;
};

struct ReturnPlan {
  ResolvedSource source;
  std::vector<std::pair<SourceLine, Decimal>> lines;  // quantity to return, positive
  domain::Calculation pricing;
  std::optional<std::string> tax_template;
  std::vector<domain::TaxRule> tax_rules;
};

struct CreditSplit {
  Decimal credited;
  Decimal over_on_account;
  bool by_default = false;
};

// The returned quantity of one line: see the header.
Decimal combine(const repo::invoice::ReturnedQty& local, const std::optional<Decimal>& server_figure);

// The catalogue item's tax code; none when the item is not in the catalogue.
Result<std::optional<std::string>> item_tax_code(db::Connection& conn, std::string_view item_code);

Result<ResolvedSource> resolve_local(db::Connection& conn, std::string_view local_id,
                                     const std::optional<erp::wire::ServerInvoice>& server_copy);
Result<ResolvedSource> resolve_server(db::Connection& conn, const erp::wire::ServerInvoice& invoice,
                                      std::uint32_t precision);

Result<ReturnPlan> plan_return(db::Connection& conn, const repo::profile::Profile& profile, const ReturnInput& input,
                               const std::optional<erp::wire::ServerInvoice>& cached, bool allow_empty);

Result<CreditSplit> credit_split(const ResolvedSource& source, const std::optional<std::string>& credit_text,
                                 const Decimal& return_total, std::uint32_t precision, bool cash_allowed);

}  // namespace pos_core::service::returns
