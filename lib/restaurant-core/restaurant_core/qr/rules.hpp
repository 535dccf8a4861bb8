// The rules of deciding a guest QR request: the approval input staff send,
// whether a request may still be decided, the guest's lines turned into
// order lines with staff's quantity edits, and the reason given to a guest.
//
// - `decision_problem`: none when the decision may go ahead, else a sentence
//   for staff ("QR order #12 is already expired", "R-4 is a call, not an
//   order"); callers make it a conflict.
// - `approved_lines`: staff may lower a dish, drop it (0) or raise it up to
//   the greater of the outlet's `max_qty` and the guest's own quantity; no
//   ceiling when both are 0 or unreadable. Whole, non-negative quantities
//   only; at least one dish must stay. Each line's id is fixed by the
//   request's name and the guest's line number, so a repeated approval
//   yields the same ids; a request whose lines repeat a line number is
//   refused whole ("This QR order repeats a line; reject it and ask the
//   guest to order again"). A dish kept that the bill could not price is
//   refused naming it ("line 2 (Shawarma): the choice Extra (-100) takes
//   the dish below zero: ..."): a price or choice that does not read, a
//   price below zero, a choice billed as its own item below zero, or
//   choices that take the dish's rate below zero.
//   Staff may give a line's choices (`modifiers` of its edit), picked with
//   the guest in the order screen's item dialog: they replace the guest's.
// - `required_choices`: the outlet's modifier groups each dish must have a
//   choice of, from the pulled "item_modifier" records (a record names its
//   dish's groups in "modifier_groups" or one in "modifier_group") and
//   "modifier_group" records: a group not disabled, with an option not
//   disabled, whose least choices ("min", else "min_select", whole and at
//   least 0; 1 for a group marked "required" with none) is 1 or more.
// - `check_choices`: every dish kept has that many choices of each such
//   group, else Validation naming the dish and the group ("line 1 (Karak
//   Chai) needs a choice of Sugar: choose it with the guest, or set the dish
//   to 0"), so that no dish reaches the kitchen without its required choice.
// - `reason`: white space runs collapsed to one space, 3 to 140 characters.
// - `approved_dishes`: the order an approval in force put the request's
//   dishes into, and their ids there: from this device's decision while it
//   keeps it, else from the server's copy of the approved request, which
//   names the order (the ids follow from the request's line numbers). The
//   server's copy replaces the decision when it arrives, so an approval that
//   stopped before its fire is still found afterwards.
//
// Pure functions; nothing here touches the database, the clock or the
// network. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/qr/record.hpp"
#include "restaurant_core/qr/view.hpp"

namespace restaurant_core::qr {

struct QrLineEdit {
  std::int64_t line_no = 0;
  std::string qty;
  // Staff's choices for the dish, instead of the guest's; none keeps them.
  std::optional<std::vector<QrModifierView>> modifiers{};
  bool operator==(const QrLineEdit&) const = default;
};

struct QrApproveInput {
  std::string request;
  std::optional<std::vector<QrLineEdit>> lines;
  std::optional<std::string> target_order;
  std::optional<std::int64_t> covers;
  bool operator==(const QrApproveInput&) const = default;
};

// "qr-<name>-<line_no>".
std::string line_id(std::string_view name, std::int64_t line_no);

std::optional<std::string> decision_problem(const QrRow& row, std::string_view action, pos_core::clock::Instant now,
                                            std::int64_t expire_minutes);

using ApprovedLines = std::vector<std::pair<std::int64_t, pos_core::json::Value>>;
RestResult<ApprovedLines> approved_lines(const QrRecord& record, const std::optional<std::vector<QrLineEdit>>& edits,
                                         std::optional<std::int64_t> max_qty);

struct RequiredChoice {
  std::string group;  // the group's name, as choices name it
  std::string label;  // as staff read it
  std::int64_t min = 1;
  bool operator==(const RequiredChoice&) const = default;
};
// Item code -> the groups it must have a choice of, in the dish's order.
using RequiredChoices = std::map<std::string, std::vector<RequiredChoice>, std::less<>>;
RequiredChoices required_choices(const std::vector<pos_core::json::Value>& item_modifiers,
                                 const std::vector<pos_core::json::Value>& groups);
RestResult<void> check_choices(const ApprovedLines& lines, const RequiredChoices& required);

// The reason as the guest sees it, or Validation "Give the guest a reason of
// 3 to 140 characters".
RestResult<std::string> reason(std::string_view text);

struct ApprovedDishes {
  std::string order_local_id;
  std::vector<std::string> line_ids;
  bool operator==(const ApprovedDishes&) const = default;
};
// None unless the request is approved and the order it went into is named.
std::optional<ApprovedDishes> approved_dishes(const QrRow& row);

pos_core::json::ReadResult<QrApproveInput> read_approve_input(const pos_core::json::Value& v);
pos_core::json::Value to_json(const QrApproveInput& input);

}  // namespace restaurant_core::qr

namespace pos_core::json {

template <>
struct Record<restaurant_core::qr::QrLineEdit> {
  using E = restaurant_core::qr::QrLineEdit;
  static constexpr std::string_view name = "QrLineEdit";
  static constexpr auto fields = std::tuple{
      field("lineNo", &E::line_no, Need::Required),
      field("qty", &E::qty, Need::Required),
      field("modifiers", &E::modifiers, Need::Default).skip_null(),
  };
};

template <>
struct Record<restaurant_core::qr::QrApproveInput> {
  using I = restaurant_core::qr::QrApproveInput;
  static constexpr std::string_view name = "QrApproveInput";
  static constexpr auto fields = std::tuple{
      field("request", &I::request, Need::Required),
      field("lines", &I::lines, Need::Default),
      field("targetOrder", &I::target_order, Need::Default),
      field("covers", &I::covers, Need::Default),
  };
};

}  // namespace pos_core::json
