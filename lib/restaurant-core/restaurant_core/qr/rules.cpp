/*
 * Holds the rules for deciding a guest's QR request: whether an action is still open, which order
 * lines an approval makes, which choices a dish must have, and what counts as a reason.
 * `approved_lines` turns the record and staff's edits into order lines; `check_choices` then
 * measures those lines against the table that `required_choices` builds from the menu's records.
 * `approved_dishes` goes the other way and finds the order and line ids of a request already
 * approved. The functions work only on the values passed in and keep no state; refusals come back
 * as validation errors worded for staff.
 */
#include "restaurant_core/qr/rules.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/white_space.hpp"
#include "restaurant_core/qr/view.hpp"

namespace restaurant_core::qr {

namespace json = pos_core::json;
using pos_core::Decimal;

namespace {

RestError invalid(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

constexpr std::string_view kBelowZeroAdvice = "the order could not be billed; set the dish to 0 or reject the order";

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx), so a two-byte Arabic
// letter counts once.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string line_id(std::string_view name, std::int64_t line_no) { return fmt::format("qr-{}-{}", name, line_no); }

// No value means the action may go ahead. The kind is checked before the status, so approving a
// call is refused as the wrong action even when the call is already closed.
std::optional<std::string> decision_problem(const QrRow& row, std::string_view action, pos_core::clock::Instant now,
                                            std::int64_t expire_minutes) {
  const QrRecord& r = row.record;
  const bool order = r.is_order();
  if (action == "done" && order) return r.name + " is an order: approve or reject it";
  if ((action == "reject" || action == "approve") && !order) return r.name + " is a call, not an order";
  // The status comes from the view, which is given the time and the expiry minutes, and not
  // straight from the row.
  const QrRequestView v = view(row, now, expire_minutes);
  if (v.status == kPending) return std::nullopt;
  std::string problem = fmt::format("{} #{} is already {}", order ? "QR order" : "Request", r.request_no, v.status);
  if (v.decided_by) problem += " by " + *v.decided_by;
  return problem;
}

std::optional<ApprovedDishes> approved_dishes(const QrRow& row) {
  if (row.status_in_force() != "approved") return std::nullopt;
  // The decision itself is tested, not `local_status`, so one still stored after the local status
  // was cleared is used. Its `line_ids` are preferred because they name the lines the approval
  // recorded.
  if (row.decision && row.decision->status == "approved" && row.decision->order_local_id)
    return ApprovedDishes{*row.decision->order_local_id, row.decision->line_ids};
  const QrRecord& r = row.record;
  // Without a usable local decision the ids are rebuilt from the server's record, one for each of
  // its lines whatever the quantity. An empty order id counts as none.
  if (r.status != "approved" || !r.order_local_id || r.order_local_id->empty()) return std::nullopt;
  ApprovedDishes out{*r.order_local_id, {}};
  for (const QrRecordLine& line : r.lines) out.line_ids.push_back(line_id(r.name, line.line_no));
  return out;
}

RestResult<ApprovedLines> approved_lines(const QrRecord& record, const std::optional<std::vector<QrLineEdit>>& edits,
                                         std::optional<std::int64_t> max_qty) {
  // Each line's id comes from its number, so two lines with one number would become two order
  // lines with one id, and the order would keep only one of them. Such a request is refused as a
  // whole, before any quantity is looked at; staff can still reject it.
  std::set<std::int64_t> numbers;
  for (const QrRecordLine& line : record.lines)
    if (!numbers.insert(line.line_no).second)
      return error::fail(invalid("This QR order repeats a line; reject it and ask the guest to order again"));
  std::map<std::int64_t, std::string> by_line;
  // Staff's choices of a line, in the form the guest's come in.
  std::map<std::int64_t, std::vector<json::Value>> picked;
  if (edits)
    for (const QrLineEdit& e : *edits) {
      by_line[e.line_no] = e.qty;
      // No list means the guest's choices stand. An empty list still creates an entry in `picked`,
      // which replaces the guest's choices with none.
      if (!e.modifiers) continue;
      auto& entries = picked[e.line_no];
      for (const QrModifierView& m : *e.modifiers) entries.push_back(modifier_entry(m));
    }
  const Decimal limit = max_qty ? Decimal(*max_qty) : Decimal(0);
  ApprovedLines out;
  for (const QrRecordLine& line : record.lines) {
    // A guest quantity that does not read counts as 0 and drops the line unless staff enter one; a
    // quantity typed by staff that does not read is refused instead.
    auto guest_read = Decimal::from_text(line.qty);
    const Decimal guest = guest_read ? *guest_read : Decimal(0);
    Decimal qty = guest;
    if (auto edit = by_line.find(line.line_no); edit != by_line.end()) {
      auto read = Decimal::from_text(pos_core::white_space::trim(edit->second));
      if (!read) return error::fail(invalid(fmt::format("line {}: {} is not a quantity", line.line_no, edit->second)));
      qty = *read;
    }
    // This must come before the quantity and price checks: setting a dish to 0 is the way out that
    // the below-zero messages offer, so a dropped line must not be refused for its price.
    if (qty.is_zero()) continue;
    if (qty.is_negative() || !qty.is_integer())
      return error::fail(invalid(fmt::format("line {}: the quantity must be a whole number", line.line_no)));
    // The cap is the larger of the limit and what the guest asked for. With a limit of 10 and a
    // guest quantity of 12, 12 passes and 13 is refused; with no limit and a guest quantity of 2,
    // staff can lower it but not raise it. When both are 0 there is no cap.
    const Decimal cap = limit > guest ? limit : guest;
    if (!cap.is_zero() && qty > cap)
      return error::fail(invalid(fmt::format("line {}: at most {} of one dish", line.line_no, cap.to_string())));
    json::Value l = json::Value::object();
    l.push_member("line_id", line_id(record.name, line.line_no));
    l.push_member("item_code", line.item_code);
    l.push_member("item_name", line.item_name.value_or(line.item_code));
    l.push_member("qty", qty.normalize().to_string());
    l.push_member("rate", line.rate);
    // The guest's choices in the order engine's form: the texts staff saw in the request's view
    // (a price or quantity the server sent as a JSON number becomes its text), entries without a
    // group or an option left out as the view leaves them out.
    json::Value modifiers = json::Value::array();
    // What the line bills at, as the bill prices it: its rate with the
    // choices added to it; a choice billed as an item of its own has its
    // own rate. Neither may be below zero, or the order cannot be billed.
    const std::string dish = fmt::format("line {} ({})", line.line_no, line.item_name.value_or(line.item_code));
    const std::string_view rate_text = pos_core::white_space::trim(line.rate);
    // A blank rate is checked as 0, but the order line carries the rate text as the server sent
    // it; the parsed number serves only the checks.
    auto rate = Decimal::from_text(rate_text.empty() ? std::string_view("0") : rate_text);
    if (!rate) return error::fail(invalid(fmt::format("{}: its price {} is not an amount", dish, line.rate)));
    if (rate->is_negative())
      return error::fail(invalid(fmt::format("{}: its price {} is below zero: {}", dish, line.rate, kBelowZeroAdvice)));
    Decimal billed = *rate;
    const auto staff = picked.find(line.line_no);
    // Staff's list replaces the guest's as a whole; the two are not merged. Both hold entries of
    // the same form, so one reader serves them.
    for (const json::Value& entry : staff != picked.end() ? staff->second : line.modifiers) {
      auto v = modifier_view(entry);
      if (!v) continue;
      const std::string choice = v->name.value_or(v->option);
      auto price = Decimal::from_text(pos_core::white_space::trim(v->price_delta));
      auto each = Decimal::from_text(pos_core::white_space::trim(v->qty));
      if (!price || !each)
        return error::fail(invalid(fmt::format("{}: the choice {} has no price or quantity that reads", dish, choice)));
      const bool own_item = v->item_code && !pos_core::white_space::trim(*v->item_code).empty();
      if (own_item && price->is_negative())
        return error::fail(invalid(
            fmt::format("{}: the choice {} costs {}, below zero: {}", dish, choice, v->price_delta, kBelowZeroAdvice)));
      if (!own_item) billed += *price * *each;
      // The running price is checked after each choice, so the message can name the one that
      // crossed zero: a rate of 10 with a choice of -4 taken twice leaves 2, and a further -3
      // gives -1 and is refused.
      if (!own_item && billed.is_negative())
        return error::fail(invalid(fmt::format("{}: the choice {} ({}) takes the dish below zero: {}", dish, choice,
                                               v->price_delta, kBelowZeroAdvice)));
      json::Value m = json::Value::object();
      m.push_member("group", v->group);
      m.push_member("option", v->option);
      if (v->name) m.push_member("name", *v->name);
      m.push_member("price_delta", v->price_delta);
      if (v->item_code) m.push_member("item_code", *v->item_code);
      m.push_member("qty", v->qty);
      modifiers.push(std::move(m));
    }
    l.push_member("modifiers", std::move(modifiers));
    l.push_member("source", "qr");
    if (line.uom && !line.uom->empty()) l.push_member("uom", *line.uom);
    if (line.notes && !line.notes->empty()) l.push_member("notes", *line.notes);
    // The line number travels with the order line so that `check_choices` can name the line in its
    // message.
    out.emplace_back(line.line_no, std::move(l));
  }
  if (out.empty()) return error::fail(invalid("Keep at least one dish, or reject the order with a reason"));
  return out;
}

namespace {

// Only true, the number 1 and the text "1" count as set; an absent key, null or the text "true"
// does not.
bool flag(const json::Value* v) {
  if (!v) return false;
  if (v->is_bool()) return v->as_bool();
  if (v->is_number()) return json::to_string(*v) == "1";
  return v->is_string() && v->as_string() == "1";
}

// A whole number at least 0 from a JSON number or its text; 0 otherwise.
std::int64_t whole(const json::Value* v) {
  if (!v) return 0;
  std::string text;
  if (v->is_number()) text = json::to_string(*v);
  else if (v->is_string()) text = std::string(pos_core::white_space::trim(v->as_string()));
  auto d = Decimal::from_text(text);
  // Negative numbers give 0 and fractions are cut, so 2.7 becomes 2. A value that does not convert
  // to an integer also gives 0.
  if (!d || d->is_negative()) return 0;
  const auto units = d->trunc().to_minor_units(0);
  return units ? *units : 0;
}

std::string text_at(const json::Value& record, std::string_view key) {
  const json::Value* v = record.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

}  // namespace

// Works in two passes: first it indexes the groups that demand a choice, then it attaches them to
// each dish that names them. Dishes that end up with no such group are left out of the result.
RequiredChoices required_choices(const std::vector<json::Value>& item_modifiers, const std::vector<json::Value>& groups) {
  std::map<std::string, RequiredChoice, std::less<>> by_name;
  for (const json::Value& g : groups) {
    if (!g.is_object() || flag(g.find("disabled"))) continue;
    const std::string name = text_at(g, "name");
    if (name.empty()) continue;
    bool any_option = false;
    if (const json::Value* options = g.find("options"); options && options->is_array())
      for (const json::Value& o : options->as_array())
        if (o.is_object() && !flag(o.find("disabled")) && (!text_at(o, "id").empty() || !text_at(o, "name").empty()))
          any_option = true;
    // A group with no enabled option is skipped, since nobody could meet its minimum and the dish
    // could never pass.
    if (!any_option) continue;
    const json::Value* least = g.find("min");
    // `min` wins over `min_select` whenever it is present and not null, even as 0. A required
    // group whose minimum is 0 is raised to 1, so `min` 0 with `required` set demands one choice.
    std::int64_t min = whole(least && !least->is_null() ? least : g.find("min_select"));
    if (flag(g.find("required")) && min == 0) min = 1;
    if (min < 1) continue;
    const std::string label = text_at(g, "group_name");
    by_name.emplace(name, RequiredChoice{name, label.empty() ? name : label, min});
  }
  RequiredChoices out;
  for (const json::Value& r : item_modifiers) {
    if (!r.is_object()) continue;
    const std::string code = text_at(r, "item_code");
    if (code.empty()) continue;
    std::vector<std::string> names;
    // A `modifier_groups` array, even an empty one, hides the single `modifier_group`. When that
    // one is absent its name is empty and matches nothing, because unnamed groups are never
    // indexed.
    if (const json::Value* list = r.find("modifier_groups"); list && list->is_array()) {
      for (const json::Value& n : list->as_array())
        if (n.is_string()) names.push_back(n.as_string());
    } else {
      names.push_back(text_at(r, "modifier_group"));
    }
    auto& dish = out[code];
    for (const std::string& n : names) {
      auto g = by_name.find(n);
      if (g == by_name.end()) continue;
      // Several records may name the same dish and their groups add up, so a group already listed
      // is not added twice.
      if (std::none_of(dish.begin(), dish.end(), [&](const RequiredChoice& c) { return c.group == n; }))
        dish.push_back(g->second);
    }
  }
  std::erase_if(out, [](const auto& entry) { return entry.second.empty(); });
  return out;
}

// Counts a line's entries by group, ignoring each entry's quantity, and stops at the first group
// that falls short. Dishes set to 0 are not in `lines`, so their required choices are not asked
// for.
RestResult<void> check_choices(const ApprovedLines& lines, const RequiredChoices& required) {
  for (const auto& [no, line] : lines) {
    const json::Value* code = line.find("item_code");
    if (!code || !code->is_string()) continue;
    auto dish = required.find(code->as_string());
    if (dish == required.end()) continue;
    const json::Value* modifiers = line.find("modifiers");
    for (const RequiredChoice& c : dish->second) {
      std::int64_t chosen = 0;
      if (modifiers && modifiers->is_array())
        for (const json::Value& m : modifiers->as_array())
          if (m.is_object() && text_at(m, "group") == c.group) ++chosen;
      if (chosen >= c.min) continue;
      const json::Value* name = line.find("item_name");
      const std::string dish_name = name && name->is_string() ? name->as_string() : code->as_string();
      const std::string what = c.min > 1 ? fmt::format("{} choices of {}", c.min, c.label) : "a choice of " + c.label;
      return error::fail(invalid(fmt::format("line {} ({}) needs {}: choose it with the guest, or set the dish to 0",
                                             no, dish_name, what)));
    }
  }
  return {};
}

// Runs of white space become single spaces before the length is measured, so padding cannot reach
// the minimum: "  too   busy " becomes "too busy", 8 characters.
RestResult<std::string> reason(std::string_view text) {
  std::string joined;
  for (std::string_view piece : pos_core::white_space::split(text)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  const std::size_t n = char_count(joined);
  if (n < 3 || n > 140) return error::fail(invalid("Give the guest a reason of 3 to 140 characters"));
  return joined;
}

json::ReadResult<QrApproveInput> read_approve_input(const json::Value& v) { return json::read<QrApproveInput>(v); }

json::Value to_json(const QrApproveInput& input) { return json::to_value(input); }

}  // namespace restaurant_core::qr
