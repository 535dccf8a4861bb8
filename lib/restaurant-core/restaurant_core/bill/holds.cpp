/*
 * Keeps the rows of rest_bill_hold, which say which device is paying which part of an order's
 * bill. reserve drops lapsed rows, refuses a conflicting split or a busy part, and writes the hold
 * through save. accept ties a sale to a hold and takes away its expiry; withdraw and
 * settle_acceptance clear that sale again, while the release functions delete rows. An empty
 * expires_at marks a hold that does not lapse. Several functions read and then write without
 * opening a transaction, so a caller that needs the steps to stand or fall together has to provide
 * one.
 */
#include "restaurant_core/bill/holds.hpp"

#include "restaurant_core/engine/statuses.hpp"

namespace restaurant_core::holds {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::db::Statement;

namespace {

// The order matters: hold_at reads these ten by position, save binds its values in the same order,
// and accepted_list counts on its own columns starting after them.
constexpr std::string_view kColumns =
    "order_local_id, part_id, device_id, device_name, cashier, cashier_name, created_at, expires_at, split_json, "
    "accepted_amount";

// A split as stored: its JSON text; none for text that does not read as one
// (it names no split then).
std::optional<bill::SplitRequest> split_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  auto split = json::Codec<bill::SplitRequest>::read(*value);
  if (!split) return std::nullopt;
  return std::move(*split);
}

std::optional<std::string> split_text(const std::optional<bill::SplitRequest>& split) {
  if (!split) return std::nullopt;
  return json::to_string(json::Codec<bill::SplitRequest>::write(*split));
}

// Needs a statement whose last step gave a row and whose select list begins with kColumns.
Hold hold_at(const Statement& st) {
  return Hold{st.text(0),     st.text(1),     st.text(2), st.text(3),
              st.opt_text(4), st.opt_text(5), st.text(6), st.opt_text(7),
              split_of(st.opt_text(8)), st.opt_text(9)};
}

// The name is preferred over the cashier field; with neither, the messages leave out the "by"
// part.
std::optional<std::string> who(const Hold& h) {
  if (h.cashier_name) return h.cashier_name;
  return h.cashier;
}

}  // namespace

// A hold on part P2 without a cashier reads "P2 is being paid on Till 1". For the whole bill or an
// equal split the part id is not shown.
std::string Hold::busy_message() const {
  const auto by = who(*this);
  const std::string suffix = by ? " by " + *by : std::string();
  if (whole_bill(part_id)) return "This bill is being paid on " + device_name + suffix;
  return part_id + " is being paid on " + device_name + suffix;
}

// An equal split counts as the whole bill, so in reserve it collides with another device's hold on
// any part.
bool whole_bill(std::string_view part_id) { return part_id == kWholeBill || part_id == kEqualSplit; }

// All shares of an equal split are filed under one part id, whichever share was asked for, so the
// order has one row for them.
std::string hold_part(bool equal, std::string_view part_id) {
  return equal ? std::string(kEqualSplit) : std::string(part_id);
}

namespace {

// Whether `h` keeps its split against a request of `device_id`: another
// device's hold, or that device's own that does not lapse.
bool keeps_split(const Hold& h, std::string_view device_id) {
  return h.split && (h.device_id != device_id || !h.expires_at);
}

}  // namespace

// The pointer leads into held and is good only while that vector is unchanged. A request that
// names no split has nothing to conflict with.
const Hold* split_in_the_way(const std::vector<Hold>& held, const HoldRequest& request) {
  if (!request.split) return nullptr;
  for (const Hold& h : held)
    if (keeps_split(h, request.device_id) && *h.split != *request.split) return &h;
  return nullptr;
}

// Unlike split_in_the_way this compares no splits: the first hold that keeps one is the answer,
// even if the caller wants the same split.
const Hold* split_keeper(const std::vector<Hold>& held, std::string_view device_id) {
  for (const Hold& h : held)
    if (keeps_split(h, device_id)) return &h;
  return nullptr;
}

// With part P2 and amount 12.50 the text starts "P2 (12.50) is being paid on Till 1"; without an
// amount the brackets are left out.
std::string split_stays_message(const Hold& hold, const std::optional<std::string>& amount) {
  const auto by = who(hold);
  return hold.part_id + (amount ? " (" + *amount + ")" : std::string()) + " is being paid on " + hold.device_name +
         (by ? " by " + *by : std::string()) + ": the split cannot change until it is paid or released";
}

std::string split_stays_words(const Hold& hold) { return split_stays_message(hold, hold.accepted_amount); }

namespace {

// The refusal of a request another split's hold stands in the way of.
std::optional<std::string> refusal_of(const std::vector<Hold>& held, const HoldRequest& request) {
  const Hold* in_the_way = split_in_the_way(held, request);
  if (!in_the_way) return std::nullopt;
  return split_stays_words(*in_the_way);
}

}  // namespace

// The refusal comes back as a value, and the error side carries failures of the database. Because
// list prunes first, this question can delete lapsed holds.
RestResult<std::optional<std::string>> split_refusal(Connection& conn, const HoldRequest& request,
                                                     pos_core::clock::Instant now) {
  return refusal_of(TRY(list(conn, request.order_local_id, now)), request);
}

std::optional<std::string> status_refusal(std::string_view order_local_id, std::string_view status) {
  if (engine::is_unsettled_status(status)) return std::nullopt;
  return "order " + std::string(order_local_id) + " is " + std::string(status);
}

// The limit is on bytes, so an id in multi-byte characters reaches it with fewer characters. An id
// of exactly the limit passes.
RestResult<void> check_part_id(std::string_view part_id) {
  if (part_id.size() > kMaxPartIdBytes)
    return error::fail(
        RestError(ErrorCode::Validation, "A bill part id has at most " + std::to_string(kMaxPartIdBytes) + " bytes"));
  return {};
}

// Works on the raw request: a missing split or mode, or one of the wrong type, answers false and
// not an error.
bool is_equal_split(const json::Value& request) {
  const json::Value* split = request.is_object() ? request.find("split") : nullptr;
  const json::Value* mode = split && split->is_object() ? split->find("mode") : nullptr;
  return mode && mode->is_string() && mode->as_string() == kEqualSplit;
}

BillHoldView view(const Hold& hold, std::string_view my_device_id) {
  return BillHoldView{hold.part_id, hold.device_name, who(hold), hold.device_id == my_device_id, hold.expires_at};
}

// Takes every hold of the order, whichever device has it, including those with an accepted sale.
RestResult<void> release_order(Connection& conn, std::string_view order_local_id) {
  TRY(conn.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1", order_local_id));
  return {};
}

RestResult<void> release_paid(Connection& conn, std::string_view order_local_id, std::string_view part_id,
                              bool equal) {
  // An equal split's hold is not filed under the share that was paid, so deleting by part_id alone
  // would leave it standing.
  if (equal)
    TRY(conn.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id IN (?2, 'equal')",
                     order_local_id, part_id));
  else
    TRY(conn.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id = ?2", order_local_id,
                     part_id));
  return {};
}

// Expiry is not looked at, so holds of this device that do not lapse go too.
RestResult<void> release_device(Connection& conn, std::string_view order_local_id, std::string_view device_id) {
  TRY(conn.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1 AND device_id = ?2", order_local_id,
                   device_id));
  return {};
}

RestResult<void> prune(Connection& conn, pos_core::clock::Instant now) {
  // The times are compared as text, which gives time order only while every expires_at is written
  // in the format of clock::iso. A hold whose expiry equals now is already lapsed. The delete
  // covers all orders.
  TRY(conn.execute("DELETE FROM rest_bill_hold WHERE expires_at IS NOT NULL AND expires_at <= ?1",
                   pos_core::clock::iso(now)));
  return {};
}

// Pruning first keeps a lapsed hold from being answered, at the price of a write in what looks
// like a plain read.
RestResult<std::optional<Hold>> get(Connection& conn, std::string_view order_local_id, std::string_view part_id,
                                    pos_core::clock::Instant now) {
  TRY(prune(conn, now));
  auto st = TRY(conn.prepare(std::string("SELECT ") + std::string(kColumns) +
                             " FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id = ?2"));
  TRY(st.bind_all(order_local_id, part_id));
  if (!TRY(st.step())) return std::optional<Hold>{};
  return std::optional<Hold>(hold_at(st));
}

// Needs no clock and no pruning, since it asks only for an equal split hold without an expiry, and
// such a row cannot lapse.
RestResult<std::optional<Hold>> shares_taken(Connection& conn, std::string_view order_local_id) {
  auto st = TRY(conn.prepare(std::string("SELECT ") + std::string(kColumns) +
                             " FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id = ?2 AND expires_at IS NULL"));
  TRY(st.bind_all(order_local_id, kEqualSplit));
  if (!TRY(st.step())) return std::optional<Hold>{};
  return std::optional<Hold>(hold_at(st));
}

RestResult<std::vector<Hold>> list(Connection& conn, std::string_view order_local_id, pos_core::clock::Instant now) {
  TRY(prune(conn, now));
  return standing(conn, order_local_id, now);
}

// Filters lapsed rows in the query and leaves them in the table, so it can serve where nothing may
// be written. The condition is the exact opposite of the one in prune, which lets list build on
// it. part_id settles the order of holds created at the same time.
RestResult<std::vector<Hold>> standing(Connection& conn, std::string_view order_local_id,
                                       pos_core::clock::Instant now) {
  auto st = TRY(conn.prepare(std::string("SELECT ") + std::string(kColumns) +
                             " FROM rest_bill_hold WHERE order_local_id = ?1 AND (expires_at IS NULL OR expires_at > ?2) "
                             "ORDER BY created_at, part_id"));
  TRY(st.bind_all(order_local_id, pos_core::clock::iso(now)));
  std::vector<Hold> out;
  while (TRY(st.step())) out.push_back(hold_at(st));
  return out;
}

RestResult<std::optional<Hold>> release(Connection& conn, std::string_view order_local_id, std::string_view part_id,
                                        const std::optional<std::string>& device_id) {
  auto st = TRY(conn.prepare(std::string("SELECT ") + std::string(kColumns) +
                             " FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id = ?2"));
  TRY(st.bind_all(order_local_id, part_id));
  if (!TRY(st.step())) return std::optional<Hold>{};
  Hold held = hold_at(st);
  // Ends the read before the row is deleted; held has already been built from it.
  st.reset();
  // A hold of another device is left alone and answered as none, just as if there were no hold.
  // Without a device_id the hold goes whoever has it.
  if (device_id && *device_id != held.device_id) return std::optional<Hold>{};
  TRY(conn.execute("DELETE FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id = ?2", order_local_id, part_id));
  return std::optional<Hold>(std::move(held));
}

// Replaces the order's holds with the list, so an empty list clears them. Holds of other orders in
// the list are skipped. As the old rows go first, an acceptance stored in them goes too, and save
// takes the amounts the list names.
RestResult<void> keep_copies(Connection& conn, std::string_view order_local_id, const std::vector<Hold>& list) {
  TRY(release_order(conn, order_local_id));
  for (const Hold& h : list)
    if (h.order_local_id == order_local_id) TRY(save(conn, h));
  return {};
}

// Writes one row per order and part, updating it when it exists. Of the acceptance only the amount
// is in the column list, so the sale, part, modes and time of an existing one survive.
RestResult<void> save(Connection& conn, const Hold& h) {
  // A row that holds an acceptance keeps its amount with it (only the
  // acceptance's own steps change them); a row without one (a paired
  // till's copy of the hub's hold) takes the amount the hold names.
  TRY(conn.execute("INSERT INTO rest_bill_hold (" + std::string(kColumns) +
                       ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (order_local_id, part_id) DO "
                       "UPDATE SET device_id = excluded.device_id, device_name = excluded.device_name, "
                       "cashier = excluded.cashier, cashier_name = excluded.cashier_name, "
                       "created_at = excluded.created_at, expires_at = excluded.expires_at, "
                       "split_json = excluded.split_json, accepted_amount = CASE WHEN "
                       "rest_bill_hold.accepted_sale IS NULL THEN excluded.accepted_amount ELSE "
                       "rest_bill_hold.accepted_amount END",
                   h.order_local_id, h.part_id, h.device_id, h.device_name, h.cashier, h.cashier_name, h.created_at,
                   h.expires_at, split_text(h.split), h.accepted_amount));
  return {};
}

RestResult<Hold> reserve(Connection& conn, const HoldRequest& request, pos_core::clock::Instant now) {
  // list prunes lapsed holds first, so they cannot block this request.
  auto held = TRY(list(conn, request.order_local_id, now));
  // Runs before anything is released, so a request refused for its split leaves the device's own
  // holds in place.
  if (auto refused = refusal_of(held, request)) return error::fail(error::conflict(std::move(*refused)));
  // The device's own holds of another split lapse with its screen's split.
  const auto own_of_another_split = [&](const Hold& h) {
    // Only lapsing holds can match here: an own hold of another split without an expiry has
    // already been refused above.
    return request.split && h.device_id == request.device_id && h.split && *h.split != *request.split;
  };
  for (const Hold& h : held)
    if (own_of_another_split(h)) TRY(release(conn, h.order_local_id, h.part_id, h.device_id));
  // The released holds must leave the vector too, or one could be taken as existing below and pass
  // on its split and creation time. existing points into held, so nothing may change the vector
  // after this.
  std::erase_if(held, own_of_another_split);
  const Hold* existing = nullptr;
  for (const Hold& h : held) {
    // Another device on P1 blocks a request for P1 or for the whole bill, but not one for P2.
    // Holds of the same device never block each other, so it can hold several parts at once.
    if (h.device_id != request.device_id) {
      if (whole_bill(h.part_id) || whole_bill(request.part_id) || h.part_id == request.part_id)
        return error::fail(error::conflict(h.busy_message()));
    } else if (h.part_id == request.part_id) {
      existing = &h;
    }
  }
  // Once a hold has no expiry, a later request without started cannot give it one: existing is
  // set, its expires_at is empty, and lapsing stays false.
  const bool lapsing = !request.started && (!existing || existing->expires_at);
  // A renewal moves the expiry but keeps created_at, and with it the hold's place in the list. A
  // split or accepted amount already there is carried over when the request brings none.
  Hold out{request.order_local_id,
           request.part_id,
           request.device_id,
           request.device_name,
           request.cashier,
           request.cashier_name,
           existing ? existing->created_at : pos_core::clock::iso(now),
           lapsing ? std::optional<std::string>(pos_core::clock::iso(now + kHoldLife)) : std::nullopt,
           request.split ? request.split : (existing ? existing->split : std::nullopt),
           existing ? existing->accepted_amount : std::nullopt};
  TRY(save(conn, out));
  return out;
}

RestResult<void> accept(Connection& conn, const Hold& hold, const Acceptance& a) {
  Hold kept = hold;
  // Without an expiry prune passes the row by, so a hold with an accepted sale does not vanish
  // while the payment runs.
  kept.expires_at.reset();
  // Has to come before the update, which changes an existing row only; on a missing row it would
  // store no acceptance and report no error.
  TRY(save(conn, kept));
  TRY(conn.execute("UPDATE rest_bill_hold SET accepted_sale = ?3, accepted_part = ?4, accepted_amount = ?5, "
                   "accepted_modes = ?6, accepted_at = ?7 WHERE order_local_id = ?1 AND part_id = ?2",
                   hold.order_local_id, hold.part_id, a.sale_id, a.part_id, a.amount, a.modes, a.accepted_at));
  return {};
}

// part_id is the one the hold is filed under. The accepted part is stored beside it and can
// differ, as for a share of an equal split.
RestResult<std::optional<Acceptance>> acceptance(Connection& conn, std::string_view order_local_id,
                                                 std::string_view part_id) {
  auto st = TRY(conn.prepare("SELECT accepted_sale, accepted_part, accepted_amount, accepted_modes, accepted_at "
                             "FROM rest_bill_hold WHERE order_local_id = ?1 AND part_id = ?2 AND "
                             "accepted_sale IS NOT NULL"));
  TRY(st.bind_all(order_local_id, part_id));
  if (!TRY(st.step())) return std::optional<Acceptance>{};
  return std::optional<Acceptance>(Acceptance{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
}

// Covers all orders, oldest acceptance first. The columns of kColumns fill positions 0 to 9, so
// the acceptance is read from 10 to 14.
RestResult<std::vector<AcceptedHold>> accepted_list(Connection& conn) {
  auto st = TRY(conn.prepare(std::string("SELECT ") + std::string(kColumns) +
                             ", accepted_sale, accepted_part, accepted_amount, accepted_modes, accepted_at "
                             "FROM rest_bill_hold WHERE accepted_sale IS NOT NULL "
                             "ORDER BY accepted_at, order_local_id, part_id"));
  std::vector<AcceptedHold> out;
  while (TRY(st.step()))
    out.push_back(
        AcceptedHold{hold_at(st), Acceptance{st.text(10), st.text(11), st.text(12), st.text(13), st.text(14)}});
  return out;
}

// Device and sale must both match, so a late withdrawal of an earlier sale cannot clear a newer
// acceptance; it changes nothing and answers false. The hold itself stays.
RestResult<bool> withdraw(Connection& conn, std::string_view order_local_id, std::string_view part_id,
                          std::string_view device_id, std::string_view sale_id, bool keep_started,
                          pos_core::clock::Instant now) {
  // With keep_started the hold goes on without an expiry; otherwise it gets a fresh kHoldLife from
  // now and can lapse again.
  const std::optional<std::string> lapses =
      keep_started ? std::nullopt : std::optional<std::string>(pos_core::clock::iso(now + kHoldLife));
  TRY(conn.execute("UPDATE rest_bill_hold SET accepted_sale = NULL, accepted_part = NULL, accepted_amount = NULL, "
                   "accepted_modes = NULL, accepted_at = NULL, expires_at = ?5 WHERE order_local_id = ?1 AND "
                   "part_id = ?2 AND device_id = ?3 AND accepted_sale = ?4",
                   order_local_id, part_id, device_id, sale_id, lapses));
  // Counts the rows of the statement just run, so no other statement may come between the two.
  return conn.changes() > 0;
}

// Matches on the accepted part and not on the sale, and leaves the row and its expiry as they are.
// When nothing matches, the caller is not told.
RestResult<void> settle_acceptance(Connection& conn, std::string_view order_local_id, std::string_view part_id,
                                   std::string_view device_id, std::string_view accepted_part) {
  TRY(conn.execute("UPDATE rest_bill_hold SET accepted_sale = NULL, accepted_part = NULL, accepted_amount = NULL, "
                   "accepted_modes = NULL, accepted_at = NULL WHERE order_local_id = ?1 AND part_id = ?2 AND "
                   "device_id = ?3 AND accepted_part = ?4",
                   order_local_id, part_id, device_id, accepted_part));
  return {};
}

json::Value to_json(const std::vector<Hold>& list) {
  json::Value out = json::Value::array();
  for (const Hold& h : list) out.push(json::to_value(h));
  return out;
}

json::ReadResult<std::vector<Hold>> read_list(const json::Value& value) {
  return json::Codec<std::vector<Hold>>::read(value);
}

}  // namespace restaurant_core::holds
