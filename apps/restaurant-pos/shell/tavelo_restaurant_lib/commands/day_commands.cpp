/*
 * Binds the commands for opening, closing and reporting on the trading day to the restaurant
 * service. Each handler reads its arguments, stops at the first bad one, and only then calls the
 * service, so a malformed request changes nothing. Argument errors already are refusals and go
 * back as they are, while service errors pass through refuse() first. Each command is wired with
 * the schema of its arguments and answer, which has to match what the handler reads and writes.
 */
#include "tavelo_restaurant_lib/commands/day_commands.hpp"

#include "pos_core/json/record.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/service/day/day_close.hpp"
#include "restaurant_core/service/day/sales_reports.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
using restaurant_core::RestResult;
using restaurant_core::service::day_close::CloseDayInput;
using restaurant_core::service::day_close::DayOpenApproval;
using restaurant_core::service::day_close::DayReportResult;
using restaurant_core::service::day_close::DayOpenStatus;

namespace {

// Shared by the schemas, the argument reader and the shape check, so that all of them speak of the
// same argument.
constexpr std::string_view kApproval = "approval";

// Gives day_open_status and continue_open_day the same answer, so a caller gets the new status
// straight from continuing the day.
Outcome status_reply(RestResult<DayOpenStatus> status) {
  if (!status) return refuse(std::move(status).error());
  return json::to_text(*status);
}

// The result brings its own body and its own schema, so it is not run through to_text like the
// other answers.
Outcome report_reply(RestResult<DayReportResult> result) {
  if (!result) return refuse(std::move(result).error());
  return result->body();
}

// The record reader would also take an array of the approval's fields; the
// approval is an object or nothing.
std::optional<Refusal> not_an_object(const Args& a) {
  // Returns a refusal only for a value of the wrong shape, such as "approval":["x"]. A missing or
  // null approval passes here and is left to the reader that follows: open_day accepts its
  // absence, continue_open_day reads it as required.
  const json::Value* raw = a.raw(kApproval);
  if (!raw || raw->is_null() || raw->is_object()) return std::nullopt;
  return Refusal(ShellText{invalid_args(a.command(), kApproval,
                                        "invalid type: " + json::describe(*raw) + ", expected struct DayOpenApproval")});
}

}  // namespace

// The handlers capture nothing and reach the service through the Managed state on each call.
void wire_day_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  namespace sales_reports = restaurant_core::service::sales_reports;
  using restaurant_core::service::day_close::DayStatus;
  using pos_core::types::ShiftView;
  d.wire("sales_report",
         {.args = object({field("input", of<sales_reports::SalesReportInput>())}),
          .answer = of<sales_reports::SalesReportResult>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<restaurant_core::service::sales_reports::SalesReportInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    auto result = m.state()->restaurant->sales_report(*input);
    if (!result) return refuse(std::move(result).error());
    return json::to_text(*result);
  });
  d.wire("open_day",
         {.args = object({field("openingFloat", text()), optional(std::string(kApproval), of<DayOpenApproval>())}),
          .answer = of<ShiftView>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto opening = a.required<std::string>("openingFloat");
    if (!opening) return std::unexpected(std::move(opening).error());
    // Has to come before the read below, which would accept an array by position and let it
    // through as an approval.
    if (auto refused = not_an_object(a)) return std::unexpected(std::move(*refused));
    auto approval = a.optional<DayOpenApproval>(kApproval);
    if (!approval) return std::unexpected(std::move(approval).error());
    // Two layers: the outer result was checked above, and what is passed on is the optional inside
    // it, which may be empty. The opening float goes on as text for the service to judge.
    auto shift = m.state()->restaurant->open_day(*opening, *approval);
    if (!shift) return refuse(std::move(shift).error());
    return json::to_text(*shift);
  });
  d.wire("day_open_status", {.args = object({}), .answer = of<DayOpenStatus>()},
         [](const Managed& m, const Args&) -> Outcome {
    return status_reply(m.state()->restaurant->day_open_status());
  });
  d.wire("continue_open_day",
         {.args = object({field(std::string(kApproval), of<DayOpenApproval>())}), .answer = of<DayOpenStatus>()},
         [](const Managed& m, const Args& a) -> Outcome {
    // Same order as in open_day: shape first, then the read.
    if (auto refused = not_an_object(a)) return std::unexpected(std::move(*refused));
    auto approval = a.required<DayOpenApproval>(kApproval);
    if (!approval) return std::unexpected(std::move(approval).error());
    return status_reply(m.state()->restaurant->continue_open_day(*approval));
  });
  d.wire("day_status", {.args = object({}), .answer = of<DayStatus>()}, [](const Managed& m, const Args&) -> Outcome {
    auto status = m.state()->restaurant->day_status();
    if (!status) return refuse(std::move(status).error());
    return json::to_text(*status);
  });
  d.wire("close_day", {.args = object({field("input", of<CloseDayInput>())}), .answer = DayReportResult::schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<CloseDayInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    return report_reply(m.state()->restaurant->close_day(*input));
  });
  d.wire("day_closes",
         {.args = object({field("limit", integer<std::uint32_t>())}),
          .answer = list(of<restaurant_core::service::day_close::DayCloseRow>())},
         [](const Managed& m, const Args& a) -> Outcome {
    auto limit = a.required<std::uint32_t>("limit");
    if (!limit) return std::unexpected(std::move(limit).error());
    auto rows = m.state()->restaurant->day_closes(*limit);
    if (!rows) return refuse(std::move(rows).error());
    // The array is put together by hand, each row written straight into one string. No rows give
    // "[]".
    std::string out = "[";
    for (const auto& row : *rows) {
      // A length over 1 means that a row already follows the bracket, so the comma goes between
      // rows only: "[a", then "[a,b".
      if (out.size() > 1) out += ',';
      json::write_text(row, out);
    }
    return out + "]";
  });
  d.wire("day_report",
         {.args = object({optional("shiftLocalId", text()), field("print", boolean())}), .answer = DayReportResult::schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    // May be left out, in which case the service gets an empty optional and decides which shift is
    // meant; print has no default and must be sent.
    auto shift = a.optional<std::string>("shiftLocalId");
    if (!shift) return std::unexpected(std::move(shift).error());
    auto print = a.required<bool>("print");
    if (!print) return std::unexpected(std::move(print).error());
    return report_reply(m.state()->restaurant->day_report(*shift, *print));
  });
}

}  // namespace tavelo_restaurant_lib::commands
