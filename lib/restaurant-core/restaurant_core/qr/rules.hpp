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
// - `reason`: white space runs collapsed to one space, 3 to 140 characters.
//
// Pure functions; nothing here touches the database, the clock or the
// network. Safe from any thread.
#pragma once

#include <cstdint>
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

namespace restaurant_core::qr {

struct QrLineEdit {
  std::int64_t line_no = 0;
  std::string qty;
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

// The reason as the guest sees it, or Validation "Give the guest a reason of
// 3 to 140 characters".
RestResult<std::string> reason(std::string_view text);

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
