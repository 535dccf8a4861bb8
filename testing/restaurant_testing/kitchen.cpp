/*
 * Runs a till whose kitchen printing a test can inspect. The constructor starts the service with a
 * recording connector in the print path, then writes menu, waiter, modifier, table and station
 * data into its database. Tests add routes, printers and options through that same database and
 * then call `fire`, which runs the create and fire commands in turn. Jobs the service sends land
 * in the recorder, where a test reads them back as a copy. Set-up errors are thrown, while errors
 * of the order commands are returned to the test.
 */
#include "restaurant_testing/kitchen.hpp"

#include <stdexcept>

#include "pos_core/json/value.hpp"
#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/outlet.hpp"

namespace restaurant_testing {

namespace json = pos_core::json;
namespace printing = restaurant_core::printing;
using restaurant_core::RestResult;

namespace {

json::Value must_parse(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("kitchen till: bad JSON: " + std::string(text));
  return std::move(*v);
}

// Turns a failed result into an exception naming the step. The value of a successful result is
// dropped, so this suits calls made for their effect.
template <class R>
void must(const R& r, std::string_view what) {
  if (!r) throw std::runtime_error("kitchen till: " + std::string(what) + ": " + r.error().message);
}

// The groups carry nested-set bounds: Burgers (2, 3) lies inside Food (1, 6), while Drinks (7, 8)
// lies outside it. A new group must keep these ranges properly nested, or it ends up under the
// wrong parent.
constexpr std::string_view kSeed =
    "INSERT INTO item_group (name, parent_item_group, lft, rgt, updated_at) VALUES "
    "('Food', NULL, 1, 6, 'x'), ('Burgers', 'Food', 2, 3, 'x'), ('Drinks', NULL, 7, 8, 'x');"
    "INSERT INTO item (item_code, item_name, item_name_ar, item_group, stock_uom, updated_at) VALUES "
    "('BURGER', 'Chicken Burger', 'برجر دجاج', 'Burgers', 'Nos', 'x'),"
    "('STEAK', 'Rib Eye Steak', 'ستيك ريب آي', 'Food', 'Nos', 'x'),"
    "('FRIES', 'Fries', 'بطاطس مقلية', 'Food', 'Nos', 'x'),"
    "('SALAD', 'Fattoush', 'فتوش', 'Food', 'Nos', 'x'),"
    "('COLA', 'Cola', 'كولا', 'Drinks', 'Nos', 'x'),"
    "('LEMON', 'Lemon Mint', 'ليمون بالنعناع', 'Drinks', 'Nos', 'x');";

}  // namespace

// Builds the JSON by joining text without escaping, so `local_id` must not contain quotes or
// backslashes. BURGER, STEAK, FRIES and COLA each appear on two lines, which gives a ticket
// repeated items that are separate lines: BURGER is L1 with quantity 2 and L5 with quantity 1.
std::string ten_lines_order(std::string_view local_id, bool at_table) {
  const char* lines[][3] = {{"BURGER", "2", "Grill"}, {"STEAK", "1", "Grill"}, {"FRIES", "3", "Grill"},
                            {"SALAD", "1", "Grill"},  {"BURGER", "1", "Grill"}, {"COLA", "2", "Grill"},
                            {"LEMON", "1", "Grill"},  {"COLA", "1", "Grill"},   {"STEAK", "2", "Grill"},
                            {"FRIES", "1", "Grill"}};
  std::string items;
  for (int i = 0; i < 10; ++i) {
    if (i) items += ",";
    items += R"({"line_id":"L)" + std::to_string(i + 1) + R"(","item_code":")" + lines[i][0] + R"(","qty":")" +
             lines[i][1] + R"(","rate":"5","station":")" + lines[i][2] + "\"";
    // Just L1 has a modifier and a note, so the two BURGER lines differ in more than quantity.
    // "Extras" and "cheese" must match the modifier group the constructor seeds.
    if (i == 0) items += R"(,"modifiers":[{"group":"Extras","option":"cheese","name":"Cheese"}],"notes":"بدون بصل")";
    items += "}";
  }
  return R"({"local_id":")" + std::string(local_id) +
         (at_table ? R"(","order_type":"dine_in","table":"T1")" : R"(","order_type":"takeaway")") +
         R"(,"waiter":"waiter","covers":2,"items":[)" + items + "]}";
}

// The job is recorded before it is passed on, so a job that `inner_` fails to deliver is in the
// list too. The bytes are copied because the span does not own them. The lock ends with the inner
// block, so a slow printer does not hold up `jobs()` or other senders.
RestResult<printing::Delivery> RecordingConnector::send(const printing::PrinterConfig& printer,
                                                        std::span<const std::uint8_t> job) const {
  if (keep_) {
    std::lock_guard lock(mu_);
    jobs_.push_back(Job{printer, std::vector<std::uint8_t>(job.begin(), job.end())});
  }
  if (inner_) return inner_->send(printer, job);
  return printing::Delivery::Confirmed;
}

RestResult<printing::PaperStatus> RecordingConnector::paper_status(const printing::PrinterConfig& printer) const {
  if (inner_) return inner_->paper_status(printer);
  return printing::PaperStatus::Unknown;
}

RestResult<std::vector<std::string>> RecordingConnector::installed_printers() const {
  if (inner_) return inner_->installed_printers();
  return std::vector<std::string>{};
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on sending.
std::vector<RecordingConnector::Job> RecordingConnector::jobs() const {
  std::lock_guard lock(mu_);
  return jobs_;
}

// `recorder_` is made in the initializer list because the set-up callback in the body hands it to
// the service.
KitchenTill::KitchenTill(std::shared_ptr<const printing::PrinterConnector> connector, std::string_view settings,
                         std::function<void(restaurant_core::service::Setup&)> adjust)
    : recorder_(std::make_shared<RecordingConnector>(std::move(connector))) {
  service_ = std::make_unique<Service>(settings, [this, adjust](restaurant_core::service::Setup& setup) {
    setup.connector = recorder_;
    setup.fonts = std::make_shared<printing::PrintFonts>(printing::PrintFonts::load_dir(TAVELO_RESOURCE_DIR));
    // Runs last, so a test can replace the connector or fonts set just above. If it replaces the
    // connector, `recorder()` no longer sees the jobs.
    if (adjust) adjust(setup);
  });
  auto seeded = restaurant().app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    TRY(conn.exec(kSeed));
    add_cashier(conn, "waiter", true, {"Waiter"});
    // `add_cashier` stores the user name as the full name as well, so the display name has to be
    // set afterwards.
    TRY(conn.execute("UPDATE cashier SET full_name = 'Sara Ahmed' WHERE user = 'waiter'"));
    const auto now = service_->clock().now();
    add_master(conn, "item_translation", R"({"name":"COLA","item_code":"COLA","translations":{"ar":"كوكا كولا"}})", now);
    add_master(conn, "modifier_group",
               R"({"name":"Extras","options":[{"id":"cheese","name":"Cheese","name_ar":"جبنة"}]})", now);
    add_master(conn, "restaurant_table", R"({"name":"T1","seats":4,"active":1,"table_label":"Window 1"})", now);
    return {};
  });
  must(seeded, "seed");
  // Both stations must already be stored at this point, since `patch_station` fails on a missing
  // one.
  patch_station("Grill", R"({"print_kot":1,"second_language":"ar","station_name":"GRILL"})");
  patch_station("Bar", R"({"print_kot":1})");
}

void KitchenTill::add_route(std::string_view record_json) {
  const auto record = must_parse(record_json);
  must(restaurant().db([&](pos_core::db::Connection& conn) {
    return restaurant_core::store::upsert_master(conn, "kitchen_printer", record, service_->clock().now());
  }),
       "route");
}

// The text is stored as given, without the parse that `add_route` does first.
void KitchenTill::set_printers(std::string_view printers_json) {
  must(restaurant().db([&](pos_core::db::Connection& conn) {
    return restaurant_core::store::set_meta(conn, printing::kPrintersKey, printers_json);
  }),
       "printers");
}

void KitchenTill::set_print_options(std::string_view options_json) {
  must(restaurant().db([&](pos_core::db::Connection& conn) {
    return restaurant_core::store::set_meta(conn, printing::kPrintOptionsKey, options_json);
  }),
       "print options");
}

// The merge is shallow: a member named in the patch replaces the whole stored member, and the
// others are kept. For Grill, `station_name` becomes "GRILL" and members the patch does not name
// stay as they were. Stored members that the patch also has are skipped first, so no key is pushed
// twice.
void KitchenTill::patch_station(std::string_view station, std::string_view patch_json) {
  const auto patch = must_parse(patch_json);
  must(restaurant().db([&](pos_core::db::Connection& conn) -> RestResult<void> {
    auto record = TRY(restaurant_core::store::master(conn, "kitchen_station", station));
    if (!record) return restaurant_core::error::fail(restaurant_core::error::database("no station"));
    json::Value merged = json::Value::object();
    for (const auto& m : record->as_object())
      if (!patch.find(m.key)) merged.push_member(m.key, m.value);
    for (const auto& m : patch.as_object()) merged.push_member(m.key, m.value);
    // Patched members were appended last; sorting makes the member order independent of which ones
    // were patched.
    json::sort_keys(merged);
    return restaurant_core::store::upsert_master(conn, "kitchen_station", merged, service_->clock().now());
  }),
       "station");
}

// The payload must have a string `local_id`, which is read without a check and links the two
// commands. Malformed JSON throws, but a refused create is returned and nothing is fired.
RestResult<restaurant_core::service::FireResult> KitchenTill::fire(const std::string& order_payload) {
  const auto order = must_parse(order_payload);
  auto created = restaurant_core::service::order_create(restaurant(), order);
  if (!created) return std::unexpected(created.error());
  json::Value fire = json::Value::object();
  fire.push_member("local_id", order.find("local_id")->as_string());
  return restaurant_core::service::order_fire(restaurant(), std::move(fire));
}

}  // namespace restaurant_testing
