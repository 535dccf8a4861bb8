/*
 * Serves one page of the hub's relay log to a till. The raw parameters first become an entity, a
 * cursor and a limit, and a bad argument ends the request before the database is touched. The page
 * is then filled inside a single database step and turned into the answer afterwards. A till reads
 * the whole log by sending each next_cursor back as its cursor while has_more is true.
 */
#include "pos_core/app/hub_pull.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "pos_core/base/pin.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/hub/dispatch.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;

constexpr std::string_view kCashierEntity = "cashier";

CoreError invalid_cursor() { return error::validation("Invalid cursor"); }

Result<std::int64_t> cursor_of(const json::Value* v) {
  if (!v || v->is_null()) return 0;
  switch (v->kind()) {
    case json::Kind::I64:
      return std::max<std::int64_t>(v->as_i64(), 0);
    case json::Kind::U64:
      // A number too large for the signed type is held at its maximum, which lies past any entry
      // and gives an empty page.
      return v->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(v->as_u64());
    case json::Kind::Double: {
      const double d = v->number_as_double();
      // The bound 9.0e18 lies below the largest signed 64-bit value, about 9.22e18, so the cast
      // that follows is always defined.
      if (!std::isfinite(d) || d != std::floor(d) || d <= 0 || d > 9.0e18) return 0;
      return static_cast<std::int64_t>(d);
    }
    case json::Kind::String: {
      const std::string_view t = white_space::trim(v->as_string());
      if (t.empty()) return 0;
      std::int64_t n = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      // "4x" reads as 4 but stops at the x, so it is refused. Digits too large for 64 bits are
      // refused here as well, while the same value sent as a number is held at the maximum.
      if (ec != std::errc() || end != t.data() + t.size()) return error::fail(invalid_cursor());
      return std::max<std::int64_t>(n, 0);
    }
    default:
      return error::fail(invalid_cursor());
  }
}

std::int64_t limit_of(const json::Value* v) {
  if (!v) return kPullDefaultLimit;
  std::optional<std::int64_t> n;
  if (v->kind() == json::Kind::I64) n = v->as_i64();
  else if (v->kind() == json::Kind::U64)
    n = v->as_u64() > static_cast<std::uint64_t>(kPullMaxLimit) ? kPullMaxLimit : static_cast<std::int64_t>(v->as_u64());
  else if (v->kind() == json::Kind::Double && v->number_as_double() == std::floor(v->number_as_double()) &&
           std::isfinite(v->number_as_double()))
    n = v->number_as_double() > kPullMaxLimit ? kPullMaxLimit : static_cast<std::int64_t>(v->number_as_double());
  // A negative limit counts as none and gives 500, while 0 is raised to 1 by the clamp, so a page
  // can always move forward.
  if (!n || *n < 0) return kPullDefaultLimit;
  return std::clamp<std::int64_t>(*n, 1, kPullMaxLimit);
}

}  // namespace

Result<PullArgs> pull_args(const json::Value& params) {
  PullArgs a;
  auto entity = hub::service::arg_str(params, "entity");
  if (!entity) return error::fail(error::validation("entity is required"));
  a.entity = std::move(*entity);
  const bool object = params.is_object();
  a.cursor = TRY(cursor_of(object ? params.find("cursor") : nullptr));
  a.limit = limit_of(object ? params.find("limit") : nullptr);
  return a;
}

HubReply hub_pull_changes(PosApp& app, const hub::service::TerminalCtx& till, const json::Value& params) {
  auto args = pull_args(params);
  if (!args) return HubError::from(args.error());
  if (!app.registry().entity(args->entity)) return HubError::validation("Unknown entity " + args->entity);
  // Without a terminal_access extension every till counts as confirmed.
  const bool confirmed = !app.deps().extensions.terminal_access || till.confirmed_type.has_value();
  const bool cashiers = args->entity == kCashierEntity;
  struct Page {
    json::Value records = json::Value::array();
    json::Value tombstones = json::Value::array();
    std::int64_t cursor = 0;
    bool has_more = false;
  };
  Page page;
  // Starting from the request's cursor makes an empty or withheld page hand back the same
  // position, so a till confirmed later misses nothing.
  page.cursor = args->cursor;
  if (!cashiers || confirmed) {
    auto read = app.with_db([&](db::Connection& conn) -> Result<void> {
      auto st = TRY(conn.prepare(
          "SELECT seq, name, record_json, tombstone FROM hub_relay_log WHERE entity = ?1 AND seq > ?2 "
          "ORDER BY seq LIMIT ?3"));
      // Asks for one row more than the page holds. With limit 1 and entries 4 and 5, row 4 is
      // kept; row 5 sets has_more and leaves the loop before the cursor moves, so next_cursor is
      // 4.
      TRY(st.bind_all(args->entity, args->cursor, args->limit + 1));
      std::int64_t rows = 0;
      while (TRY(st.step())) {
        if (++rows > args->limit) {
          page.has_more = true;
          break;
        }
        const std::optional<std::string> record = st.opt_text(2);
        if (!record || st.int64(3) != 0) {
          page.tombstones.push(st.text(1));
        } else {
          auto parsed = json::parse(*record);
          // One unreadable record fails the whole page, so the till's cursor cannot move past it
          // unnoticed.
          if (!parsed) return error::fail(error::internal(parsed.error().message));
          page.records.push(std::move(*parsed));
        }
        page.cursor = st.int64(0);
      }
      return {};
    });
    if (!read) return HubError::from(read.error());
  }
  json::Value answer = json::Value::object();
  answer.push_member("entity", args->entity);
  answer.push_member("records", std::move(page.records));
  answer.push_member("tombstones", std::move(page.tombstones));
  answer.push_member("next_cursor", page.cursor > 0 ? json::Value(std::to_string(page.cursor)) : json::Value());
  answer.push_member("has_more", page.has_more);
  answer.push_member("server_time", clock::iso(app.clock().now()));
  if (cashiers && confirmed)
    if (auto key = app.pin_key()) answer.push_member("pin_seal_key", staff::pin::hex(key->key));
  return answer;
}

}  // namespace pos_core::app
