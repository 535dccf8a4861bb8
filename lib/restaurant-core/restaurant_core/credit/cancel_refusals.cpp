/*
 * Decides whether a refused Sales Invoice event may be treated as void: the refusal must say the
 * invoice is already cancelled, and the payload must be a return with a positive credit and no
 * money paid. The checks read only the event, and any that fails answers false.
 */
#include "restaurant_core/credit/cancel_refusals.hpp"

#include <optional>
#include <string>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"

namespace restaurant_core::credit {

namespace {

namespace json = pos_core::json;
using pos_core::Decimal;

// A number's text, or a string trimmed, read as a decimal.
std::optional<Decimal> amount_of(const json::Value* v) {
  if (!v) return std::nullopt;
  std::string text;
  if (v->is_string())
    text = std::string(pos_core::text::trim(v->as_string()));
  else if (v->is_number())
    text = json::to_string(*v);
  else
    return std::nullopt;
  auto d = Decimal::from_text(text);
  if (!d) return std::nullopt;
  return *d;
}

bool is_return(const json::Value* v) {
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  // A nonzero integer counts as true, so 1 passes; a fractional number or a string does not.
  if (v->kind() == json::Kind::I64 || v->kind() == json::Kind::U64) return json::to_string(*v) != "0";
  return false;
}

}  // namespace

pos_core::Result<bool> CancelRefusals::takes_as_void(pos_core::db::Connection&,
                                                     const pos_core::extension::RefusedEvent& event) const {
  if (event.aggregate_type != "Sales Invoice") return false;
  // The second code is not enough alone; its message must also name the cancellation.
  const bool cancelled = event.code == "return_already_cancelled" ||
                         (event.code == "return_not_allowed" &&
                          event.message.find("is already cancelled") != std::string::npos);
  if (!cancelled) return false;
  const json::Value& p = event.payload;
  if (!p.is_object() || !is_return(p.find("is_return"))) return false;
  const auto credited = amount_of(p.find("credit_offset"));
  // A missing, unreadable, zero or negative credit ends here.
  if (!credited || !credited->is_positive()) return false;
  if (const json::Value* payments = p.find("payments"); payments && payments->is_array())
    for (const auto& row : payments->as_array()) {
      const auto paid = amount_of(row.is_object() ? row.find("amount") : nullptr);
      // One nonzero or unreadable amount is enough to answer false, while rows of zero pass.
      if (!paid || !paid->is_zero()) return false;
    }
  return true;
}

}  // namespace restaurant_core::credit
