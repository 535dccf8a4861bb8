/*
 * Fires orders through a test Service and checks the returned FireResult, the rows left in
 * sync_outbox and the print queue, and the announced events. The tests that fire set the print
 * mode, the printers or the branch first, because these decide how the fire runs. Two doubles
 * stand in for the outside: a connector that looks into the database from within a send, and a hub
 * that gives a fixed answer. The last two tests need no Service and cover the JSON form and the
 * merge alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "pos_core/json/canonical.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/orders/fire_result.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_testing/service.hpp"
#include "restaurant_testing/quiet_hub.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Service;
using StartSetup = restaurant_core::service::Setup;

// A malformed literal marks the test as failed but does not stop it: the caller goes on with a
// default Value.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Two lines at the Grill, one at the Bar and one that belongs to no station.
constexpr std::string_view kFourLines =
    R"({"local_id":"O-1","order_type":"takeaway","items":[)"
    R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"},)"
    R"({"line_id":"L2","item_code":"STEAK","qty":"2","rate":"20","station":"Grill"},)"
    R"({"line_id":"L3","item_code":"COLA","qty":"1","rate":"1.50","station":"Bar"},)"
    R"({"line_id":"L4","item_code":"BREAD","qty":"1","rate":"0.50"}]})";

// Replaces the whole stored value, so nothing else in print_options survives the call. The mode
// goes into both an SQL string and a JSON string as it is, so it must be a plain word without
// quotes.
void kot_mode(Service& s, std::string_view mode) {
  s.exec("INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('print_options', '{\"kotMode\":\"" + std::string(mode) +
         "\"}')");
}

// The object without its member `key`.
json::Value without(const json::Value& obj, std::string_view key) {
  // Copies instead of erasing, so one source value can serve several cases: ReadsTheHubsAnswer
  // drops two different keys from the same `v`.
  json::Value out = json::Value::object();
  for (const auto& m : obj.as_object())
    if (m.key != key) out.push_member(m.key, m.value);
  return out;
}

// The reference points into `o`, so the order must outlive it. An unknown id throws, which ends
// the test at once instead of comparing against some other line.
const record::OrderLineRecord& line(const record::OrderRecord& o, std::string_view id) {
  for (const auto& l : o.lines)
    if (l.line_id == id) return l;
  throw std::runtime_error("no line " + std::string(id));
}

// A printer connector that takes the Grill printer's jobs and fails the
// others, and checks at each send that the fire's transaction has committed
// and the database connection is free.
class CheckingConnector final : public printing::PrinterConnector {
 public:
  restaurant_core::RestResult<printing::Delivery> send(const printing::PrinterConfig& printer,
                                                       std::span<const std::uint8_t>) const override {
    ++calls;
    // An unset or expired pointer leaves `got` false, so a send that cannot look into the database
    // counts as one made while the connection was held.
    auto app = restaurant.lock();
    bool got = false;
    std::int64_t stored = -1;
    if (app) {
      // The result has three layers: whether the connection was had, whether the query succeeded
      // and whether it gave a value. `stored` stays -1 unless all three hold, so a failed look is
      // never taken for zero tickets.
      auto seen = app->app().try_with_db([&](pos_core::db::Connection& c) {
        return c.query_int64("SELECT json_array_length(state_json, '$.kots') FROM rest_order WHERE local_id = 'O-1'");
      });
      got = seen.has_value();
      if (got && *seen && **seen) stored = ***seen;
    }
    // This flag latches: one send with the connection held leaves it false for good.
    // committed_tickets keeps just the count seen by the latest send.
    connection_free = connection_free && got;
    committed_tickets = stored;
    if (printer.name == "Grill printer") return printing::Delivery::Confirmed;
    // The text quotes an address on purpose, so that a test can tell whether it leaks into the
    // problem shown to the user.
    return restaurant_core::error::fail(
        restaurant_core::RestError(restaurant_core::ErrorCode::Offline, "Printer 127.0.0.1:9100 is not reachable: timed out"));
  }
  restaurant_core::RestResult<printing::PaperStatus> paper_status(const printing::PrinterConfig&) const override {
    return printing::PaperStatus::Unknown;
  }
  restaurant_core::RestResult<std::vector<std::string>> installed_printers() const override {
    return std::vector<std::string>{};
  }

  // Weak, so that the connector does not keep the restaurant alive. It is set after construction,
  // because the Service takes the connector while it is being built.
  std::weak_ptr<Restaurant> restaurant;
  // Mutable because send is const in the interface, and atomic so that the counters hold up if a
  // send runs on another thread.
  mutable std::atomic<int> calls{0};
  mutable std::atomic<bool> connection_free{true};
  mutable std::atomic<std::int64_t> committed_tickets{-1};
};

// The Grill and the Bar print their tickets on printers of their names.
void station_printers(Service& s) {
  // The name is built from the station's own, so "Grill" gives "Grill printer". It has to match
  // the names saved below, or the station points at a printer that is not in the list.
  s.exec("UPDATE rest_master SET record_json = json_set(record_json, '$.printer_name', name || ' printer') "
         "WHERE entity = 'kitchen_station'");
  auto saved = s.restaurant().db([](pos_core::db::Connection& conn) {
    std::vector<printing::PrinterConfig> list;
    for (const char* name : {"Grill printer", "Bar printer"}) {
      printing::PrinterConfig p;
      p.name = name;
      p.host = "127.0.0.1";
      p.profile = pos_core::escpos::preset_80();
      list.push_back(std::move(p));
    }
    return printing::save_printers(conn, list);
  });
  // ASSERT leaves this helper only; the calling test carries on after a failed save, with the
  // failure recorded.
  ASSERT_TRUE(saved) << saved.error().message;
}

// Four lines at two stations give two tickets. Grill is numbered before Bar, as the lines stand in
// the order and not by name.
TEST(OrderFire, ManualModeMakesTicketsPerStationAndPrintsNothing) {
  auto printer = std::make_shared<CheckingConnector>();
  Service s(R"({"enabled":1})", [&](StartSetup& setup) { setup.connector = printer; });
  station_printers(s);
  kot_mode(s, "manual");
  ASSERT_TRUE(order_create(s.restaurant(), parse(kFourLines)));
  // Drops the events of creating the order, so that the list checked below holds those of the fire
  // alone.
  s.sink().clear();

  auto fired = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->kots.size(), 2u);
  EXPECT_TRUE(fired->printed.empty());
  EXPECT_FALSE(fired->already_printed);
  EXPECT_EQ(printer->calls, 0);
  EXPECT_EQ(fired->kots[0].station, "Grill");
  EXPECT_EQ(fired->kots[0].printed_no, "T1-1");
  EXPECT_EQ(fired->kots[1].station, "Bar");
  EXPECT_EQ(fired->kots[1].printed_no, "T1-2");
  EXPECT_EQ(line(fired->order, "L1").kot, fired->kots[0].local_id);
  EXPECT_EQ(line(fired->order, "L2").kot, fired->kots[0].local_id);
  EXPECT_EQ(line(fired->order, "L3").kot, fired->kots[1].local_id);
  // A line without a station gets no ticket but still leaves "new": being fired does not depend on
  // having a ticket.
  EXPECT_FALSE(line(fired->order, "L4").kot);
  EXPECT_NE(line(fired->order, "L4").status, "new");
  // Two fire events: the tickets, then the station-less line.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'fire'"), 2);
  // The highest sequence_no is the event queued last, which shows that the tickets go out before
  // the line without one.
  EXPECT_EQ(s.text("SELECT json_extract(payload_json, '$.line_ids') FROM sync_outbox WHERE operation = 'fire' "
                   "ORDER BY sequence_no DESC LIMIT 1"),
            R"(["L4"])");
  // A printed mark travels as an "update" event, as PrintsAfterTheCommitWithTheConnectionFree
  // shows, so zero here means that no ticket was marked.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'update'"), 0);
  // Two outbox rows, yet one announcement: the change is told once for the whole fire.
  EXPECT_EQ(s.sink().events_of("orders://changed"),
            std::vector<std::string>{R"(orders://changed {"localIds":["O-1"]})"});

  // Compares text and not values, because the order of the members is part of the written form:
  // "order" opens it and "alreadyPrinted" closes it.
  const std::string text = json::to_string(json::to_value(*fired));
  EXPECT_TRUE(text.starts_with(R"({"order":{)")) << text;
  EXPECT_NE(text.find(R"(,"printed":[],"alreadyPrinted":false})"), std::string::npos) << text;
}

// In automatic mode each ticket gets its entry in `printed` even when there is nothing to print
// on. The entry says ok false, the print count stays 0 and no "update" event is queued.
TEST(OrderFire, WithoutKitchenPrintersNothingIsClaimedAsPrinted) {
  Service s;  // automatic mode, no kitchen printers
  ASSERT_TRUE(order_create(s.restaurant(), parse(kFourLines)));
  auto fired = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->printed.size(), 2u);
  for (const auto& p : fired->printed) EXPECT_FALSE(p.ok) << p.kot;
  // Entries line up with the tickets by position, so the first one reports on the first ticket.
  EXPECT_EQ(fired->printed[0].kot, fired->kots[0].local_id);
  for (const auto& k : fired->order.kots) EXPECT_EQ(k.print_count, 0) << k.local_id;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'update'"), 0);
}

// Printing waits on printers: it runs after the commit, with the database
// connection released, and only the tickets that printed are marked.
TEST(OrderFire, PrintsAfterTheCommitWithTheConnectionFree) {
  auto printer = std::make_shared<CheckingConnector>();
  Service s(R"({"enabled":1})", [&](StartSetup& setup) { setup.connector = printer; });
  station_printers(s);
  // Has to be set before the fire: with an empty pointer the connector cannot reach the database,
  // and both the connection check and the ticket count below would fail.
  printer->restaurant = s.handle();
  // There is no kot_mode call before this, so the fire runs in the default mode, which prints by
  // itself.
  ASSERT_TRUE(order_create(s.restaurant(), parse(kFourLines)));

  auto fired = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_EQ(printer->calls, 2);
  EXPECT_TRUE(printer->connection_free) << "the printer was called while the connection was held";
  // The count was read from inside the last send. Two means that both tickets were already stored;
  // -1 would mean that nothing could be read.
  EXPECT_EQ(printer->committed_tickets, 2) << "the printer was called before the fire was stored";
  ASSERT_EQ(fired->printed.size(), 2u);
  EXPECT_TRUE(fired->printed[0].ok);
  EXPECT_FALSE(fired->printed[1].ok);
  // The problem names the printer, never the address the connector quoted.
  EXPECT_EQ(fired->printed[1].problem, "Printer Bar printer: no answer");
  // The Bar's ticket waits in the queue as a whole ticket.
  EXPECT_EQ(s.text("SELECT printer || '/' || attempts || '/' || last_error FROM rest_kot_print WHERE kind = 'ticket' "
                   "AND printer_key = ''"),
            "Bar printer/1/Printer Bar printer: no answer");
  EXPECT_FALSE(fired->already_printed);
  // "kots" as the fire committed them; "order" after the printed mark.
  EXPECT_EQ(fired->kots[0].print_count, 0);
  ASSERT_EQ(fired->order.kots.size(), 2u);
  // Grill printed and Bar did not, so the counts are 1 and 0, while the same tickets in `kots`
  // keep the state from before printing.
  EXPECT_EQ(fired->order.kots[0].print_count, 1);
  EXPECT_EQ(fired->order.kots[1].print_count, 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'update'"), 1);
  // The text is the ticket's id, a slash and the number of ops. Ending in "/1" with the Grill
  // ticket's id, it proves that the failed Bar ticket is not in the event.
  EXPECT_EQ(s.text("SELECT json_extract(payload_json, '$.ops[0].kot') || '/' || json_array_length(payload_json, "
                   "'$.ops') FROM sync_outbox WHERE operation = 'update'"),
            fired->kots[0].local_id + "/1");
}

// Four refused payloads are followed by a fire that succeeds. Its ticket is T1-1; had a refusal
// used up a number, it would be T1-2 or higher.
TEST(OrderFire, RefusalsLeaveNothingAndGiveNoNumberAway) {
  Service s;
  kot_mode(s, "manual");
  ASSERT_TRUE(order_create(s.restaurant(), parse(kFourLines)));
  struct Case {
    std::string payload;
    ErrorCode kind;
    std::string message;
  };
  // A number as local_id and a payload that is an array both count as having no id, so they share
  // the message of a missing one. Only a readable id that matches no order gives NotFound.
  const Case cases[] = {
      {R"({"line_ids":["L1"]})", ErrorCode::Validation, "local_id is required"},
      {R"({"local_id":7})", ErrorCode::Validation, "local_id is required"},
      {R"(["O-1"])", ErrorCode::Validation, "local_id is required"},
      {R"({"local_id":"O-9"})", ErrorCode::NotFound, "Order O-9 not found"},
  };
  for (const auto& c : cases) {
    auto fired = order_fire(s.restaurant(), parse(c.payload));
    ASSERT_FALSE(fired) << c.payload;
    EXPECT_EQ(fired.error().kind, c.kind) << c.payload;
    EXPECT_EQ(fired.error().message, c.message) << c.payload;
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'fire'"), 0);
  // line_ids narrows the fire to L3, so Bar gets the only ticket and with it the first number,
  // where firing all four lines gives it T1-2.
  auto fired = order_fire(s.restaurant(), parse(R"({"local_id":"O-1","line_ids":["L3"]})"));
  ASSERT_TRUE(fired) << fired.error().message;
  ASSERT_EQ(fired->kots.size(), 1u);
  EXPECT_EQ(fired->kots[0].printed_no, "T1-1");
}

TEST(OrderFire, ACutOffPairedTillMarksItsFireOffline) {
  Service s;
  kot_mode(s, "off");
  ASSERT_TRUE(order_create(s.restaurant(), parse(kFourLines)));
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Terminal;
  // The Terminal role makes this a paired till, and going offline on the next line cuts it off.
  // Both are set after the order is created, so they bear on the fire alone.
  s.restaurant().observer().set_branch(branch);
  s.restaurant().app().sync().set_online(false);
  auto fired = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_TRUE(fired->printed.empty());
  // Even with the mode "off" the fire queues two events, and the mark has to be on both, not just
  // on the first.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'fire' AND "
                    "json_extract(payload_json, '$.offline') = 1"),
            2);
}

// The rest of a fire a cut-off paired till had planned for its hub: the
// prepared event keeps its id and is not marked offline, the events after
// it are.
TEST(OrderFire, ThePreparedRestOfAHubFire) {
  Service s;
  kot_mode(s, "manual");
  ASSERT_TRUE(order_create(s.restaurant(), parse(kFourLines)));
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Terminal;
  s.restaurant().observer().set_branch(branch);
  s.restaurant().app().sync().set_online(false);

  PlannedFire rest;
  rest.local_id = "O-1";
  // The ticket ids and numbers are given in the payload, so the checks below can name K-1 and K-2
  // outright instead of reading back generated ids.
  rest.prepared_payload =
      parse(R"({"local_id":"O-1","kots":[{"local_id":"K-1","line_ids":["L1","L2"],"printed_no":"T1-5"}]})");
  auto& p = rest.prepared;
  p.event_id = "prepared-fire";
  p.aggregate_type = "Tavelo Order";
  p.operation = "fire";
  p.aggregate_local_id = "O-1";
  p.payload = rest.prepared_payload;
  // The text is made from the payload and the hash from the text, so the three agree only when set
  // in this order. Change the payload and both must be made again.
  p.payload_json = pos_core::json::canonical::to_string(p.payload);
  p.payload_hash = pos_core::json::canonical::sha256_hex(p.payload_json);
  p.label = "Order O-1 \u00B7 fire";
  // A number picked by hand: finding 900 in the outbox shows that the event was stored as prepared
  // and not renumbered.
  p.sequence_no = 900;
  // Later events are given as bare payloads, with no event id or sequence number. That is why the
  // query for K-2 finds its event by not being "prepared-fire".
  rest.after.push_back(
      parse(R"({"local_id":"O-1","kots":[{"local_id":"K-2","line_ids":["L3"],"printed_no":"T1-6"}]})"));

  auto fired = s.restaurant().fire_local(std::nullopt, rest);
  ASSERT_TRUE(fired) << fired.error().message;
  // The tickets of both events come back in one answer, the prepared event's first.
  ASSERT_EQ(fired->kots.size(), 2u);
  EXPECT_EQ(fired->kots[0].local_id, "K-1");
  EXPECT_EQ(fired->kots[1].local_id, "K-2");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'fire'"), 2);
  // IS NULL asks for a payload without the mark; an event carrying "offline": false would not
  // match.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE event_id = 'prepared-fire' AND sequence_no = 900 AND "
                    "json_extract(payload_json, '$.offline') IS NULL"),
            1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE event_id <> 'prepared-fire' AND operation = 'fire' AND "
                    "json_extract(payload_json, '$.offline') = 1 AND json_extract(payload_json, '$.kots[0].local_id') "
                    "= 'K-2'"),
            1);
}

// A paired till's fire that the hub carried out is the hub's answer.
class FiringHub final : public restaurant_testing::QuietHub {
 public:
  // A filled optional means that the hub carried out the fire. The set already_printed is the
  // telltale, since the local fires above answer false.
  RestResult<std::optional<FireResult>> order_fire(const std::optional<std::string>&,
                                                   const json::Value&) const override {
    FireResult r;
    r.order.local_id = "O-1";
    r.already_printed = true;
    return std::optional<FireResult>(r);
  }
};

// O-1 is never created on this till, so a successful answer can come from the hub alone.
TEST(OrderFire, APairedTillTakesTheHubsAnswer) {
  Service s(R"({"enabled":1})", [&](StartSetup& setup) { setup.hub = std::make_shared<FiringHub>(); });
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Terminal;
  s.restaurant().observer().set_branch(branch);
  auto fired = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  EXPECT_TRUE(fired->already_printed);
  // The hub has already done the fire, so the till must queue nothing; an event here would carry
  // the same fire to the hub again.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  // A stand-alone till never asks the hub.
  s.restaurant().observer().set_branch(pos_core::types::BranchStatus{});
  // The same call now looks for the order locally and fails. FiringHub would have answered with
  // success, so the error proves that it was not asked.
  auto here = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
  ASSERT_FALSE(here);
  EXPECT_EQ(here.error().message, "Order O-1 not found");
}

TEST(FireResultJson, ReadsTheHubsAnswer) {
  FireResult r;
  r.order.local_id = "O-1";
  r.printed.push_back(printing::PrintedKot{.kot = "K1", .station = "Grill", .ok = true});
  json::Value v = json::to_value(r);
  auto back = read_fire_result(v);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, r);

  json::Value without_flag = without(v, "alreadyPrinted");
  // One value tests two allowances at once: a flag left out and a key that the record does not
  // know.
  without_flag.set("extra", 1);
  auto lenient = read_fire_result(without_flag);
  ASSERT_TRUE(lenient) << lenient.error().message;
  EXPECT_FALSE(lenient->already_printed);

  json::Value missing = without(v, "printed");
  auto refused = read_fire_result(missing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Internal);
  EXPECT_EQ(refused.error().message, "serialization error: missing field `printed`");

  // The array follows the field order: order, kots, printed. The fourth element, alreadyPrinted,
  // is left off and so reads false.
  json::Value array = json::Value::array();
  array.push(*v.find("order"));
  array.push(json::Value::array());
  array.push(json::Value::array());
  auto from_array = read_fire_result(array);
  ASSERT_TRUE(from_array) << from_array.error().message;
  EXPECT_FALSE(from_array->already_printed);

  std::string text = json::to_string(v);
  const std::string kots = R"("kots":[],)";
  ASSERT_NE(text.find(kots), std::string::npos) << text;
  // Doubles the member in the text, giving "kots":[],"kots":[], in a row. It is then read with
  // read_text, so the error lacks the "serialization error: " prefix that read_fire_result adds.
  text.replace(text.find(kots), kots.size(), kots + kots);
  auto dup = json::read_text<FireResult>(text);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `kots`");
  // A bare string is neither the object form nor the array form, so it is refused.
  EXPECT_FALSE(read_fire_result(json::Value("text")));
}

// The two answers differ on purpose: the earlier has a ticket, no print and the flag set, the
// newer a ticket, a print and no flag. The merge must then hold two tickets, one print and a true
// flag.
TEST(FireResultJson, MergeKeepsTheOrderOfTheAnswers) {
  FireResult a, b;
  a.order.local_id = "old";
  record::KotRecord k1, k2;
  k1.local_id = "K1";
  k2.local_id = "K2";
  a.kots.push_back(k1);
  a.already_printed = true;
  b.order.local_id = "new";
  b.kots.push_back(k2);
  b.printed.push_back(printing::PrintedKot{.kot = "K2"});
  // Without an earlier answer the newer one comes back unchanged. The arguments are copied in, so
  // `a` and `b` can be used again below.
  EXPECT_EQ(merge_fire(std::nullopt, b), b);
  auto m = merge_fire(a, b);
  EXPECT_EQ(m.order.local_id, "new");
  ASSERT_EQ(m.kots.size(), 2u);
  EXPECT_EQ(m.kots[0].local_id, "K1");
  EXPECT_EQ(m.kots[1].local_id, "K2");
  EXPECT_EQ(m.printed.size(), 1u);
  EXPECT_TRUE(m.already_printed);
}

}  // namespace
}  // namespace restaurant_core::service
