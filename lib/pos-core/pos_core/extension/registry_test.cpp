/*
 * Checks how an Extensions value becomes a Registry: which configurations are refused and with
 * what sentence, in what order built-ins and additions stand, and how the built registry looks up
 * names, passes on state changes and merges invoice data. The stub extension objects hold just the
 * values a test needs and otherwise answer with success. restaurant_like() gives a full
 * configuration that builds, while refusal() and modules() reduce a configuration to text that can
 * be compared. The refusal cases each start from a default Extensions, which builds by itself, so
 * one edit is enough to bring about the expected sentence.
 */
#include "pos_core/extension/registry.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pos_core/repo/invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::extension {
namespace {

using namespace std::chrono_literals;

// ---- small extension objects ---------------------------------------------------

struct NamedEntity final : PullEntity {
  // name() returns a view into this string, so such a view is valid only while the entity lives.
  std::string n;
  explicit NamedEntity(std::string name) : n(std::move(name)) {}
  std::string_view name() const override { return n; }
  bool optional() const override { return true; }
  Result<void> apply(db::Connection&, const erp::wire::PullPage&, const PullCtx&) const override { return {}; }
  bool relayed() const override { return false; }
  Result<void> on_unsupported(db::Connection&, clock::Instant) const override { return {}; }
};

// Without a table argument doc_table() is empty and the table name check has nothing to refuse; a
// given name reaches that check unchanged.
struct NamedAggregate final : AggregateHandler {
  std::string type;
  std::optional<std::string> table;
  // Mutable because set_state() is const: the registry holds its handlers through pointers to
  // const. The count shows whether a call was passed on.
  mutable int set_state_calls = 0;
  NamedAggregate(std::string t, std::optional<std::string> tb = std::nullopt)
      : type(std::move(t)), table(std::move(tb)) {}
  std::string_view aggregate_type() const override { return type; }
  std::vector<std::string> operations() const override { return {"create", "update"}; }
  std::optional<std::string> doc_table() const override { return table; }
  Result<void> on_synced(db::Connection&, std::string_view, const SyncedDoc&, clock::Instant) const override {
    return {};
  }
  Result<void> set_state(db::Connection&, std::string_view, types::DocSyncState, std::optional<std::string_view>,
                         clock::Instant) const override {
    ++set_state_calls;
    return {};
  }
  Result<HubAcceptance> hub_accept(db::Connection&, const PushedEvent&) const override { return HubAcceptance{}; }
  Result<DismissPlan> on_dismissed(Dismissal&, const repo::outbox::BlockedEvent&) const override {
    return DismissPlan::dismiss_all();
  }
};

// There are two ways to add nothing: no value at all, and a value that is JSON null. The optional
// keeps them apart so that a test can hand over either.
struct Extender final : InvoiceExtender {
  std::string n;
  std::optional<json::Value> value;
  Extender(std::string name, std::optional<json::Value> v) : n(std::move(name)), value(std::move(v)) {}
  std::string_view name() const override { return n; }
  Result<std::optional<json::Value>> extend(db::Connection&, const repo::invoice::NewInvoice&) const override {
    return value;
  }
};

struct Relay final : InvoiceRelay {
  std::string n;
  explicit Relay(std::string name) : n(std::move(name)) {}
  std::string_view name() const override { return n; }
  Result<void> relayed(db::Connection&, const json::Value&, const json::Value&) const override { return {}; }
};

// The prefix is stored unchecked, so a test can pair the extension with a prefix that the
// configuration does or does not list as extra.
struct Hub final : HubExtension {
  std::string n, prefix;
  Hub(std::string name, std::string p) : n(std::move(name)), prefix(std::move(p)) {}
  std::string_view name() const override { return n; }
  std::string_view method_prefix() const override { return prefix; }
  hub::HubResult<hub::HubAnswer> handle(const hub::HubCaller&, std::string_view, const json::Value&) const override {
    return json::Value();
  }
  hub::HubResult<std::vector<std::string>> topics(const hub::HubCaller&) const override {
    return std::vector<std::string>{};
  }
  hub::HubResult<void> check_client(std::string_view, const json::Value&) const override { return {}; }
};

// Returns the type list exactly as given, even empty or with repeats, because refusing such lists
// is the registry's work.
struct Access final : TerminalAccess {
  std::vector<std::string> types;
  explicit Access(std::vector<std::string> t) : types(std::move(t)) {}
  std::vector<std::string> device_types() const override { return types; }
  bool may_call(std::string_view, std::string_view) const override { return true; }
  bool may_push(std::string_view, std::string_view, std::string_view) const override { return true; }
  std::optional<std::string> may_confirm(std::string_view, const json::Value&) const override { return {}; }
};

// A configuration that must pass the whole build. Its settings depend on one another: both update
// methods and the hub extension's prefix start with the extra method prefix set first, so changing
// that prefix alone makes the build fail.
Extensions restaurant_like() {
  Extensions e;
  e.identifiers.method_prefixes.extra = {"tavelo_restaurant.api."};
  e.identifiers.keychain_service = "com.tavelo.restaurant";
  e.identifiers.database_file = "tavelo-restaurant.db";
  e.identifiers.mdns_service = "_tavelo-restaurant._tcp.local.";
  e.identifiers.update_check_method = "tavelo_restaurant.api.update.check";
  e.identifiers.update_download_method = "tavelo_restaurant.api.update.download";
  e.identifiers.device_type = "restaurant_pos";
  e.aggregates.push_back(std::make_shared<NamedAggregate>("Tavelo Order", "rest_order"));
  e.hub_extensions.push_back(std::make_shared<Hub>("tavelo_restaurant", "tavelo_restaurant.api."));
  e.add_migration_set({"restaurant", {}});
  // Either this interval or the aggregate above is enough to set branch_enabled, so a test on this
  // configuration does not tell which of them did.
  e.branch_interval = 60s;
  return e;
}

// A successful build yields "<built>", which equals none of the refusal sentences. A case that is
// wrongly accepted therefore fails with a readable difference instead of reading an error that is
// not there.
std::string refusal(const Extensions& e) {
  auto r = Registry::build(e);
  return r ? std::string("<built>") : r.error().message;
}

// Reads the sets straight from the Extensions; no registry is built, so none of the assembly
// checks run here.
std::vector<std::string> modules(const Extensions& e) {
  std::vector<std::string> out;
  for (const auto& s : e.migration_sets()) out.push_back(s.module);
  return out;
}

// ---- the registry ----------------------------------------------------------------

TEST(Registry, DefaultHasTheBuiltInsInOrderAndNoModuleSets) {
  auto r = Registry::build(Extensions{});
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> entities, aggregates;
  for (const auto& e : (*r)->entities) entities.emplace_back(e->name());
  for (const auto& a : (*r)->aggregates) aggregates.emplace_back(a->aggregate_type());
  // Whole lists are compared, so a built-in that is added, dropped or moved fails the test. The
  // position matters again in the loop below.
  EXPECT_EQ(entities, (std::vector<std::string>{"item", "item_price", "customer", "stock", "batch", "cashier",
                                                "item_group", "pricing_rule", "uom", "expense_category",
                                                "expense_supplier", "expense_booking"}));
  EXPECT_EQ(aggregates, (std::vector<std::string>{"Customer", "Sales Invoice", "Tavelo POS Shift", "POS Expense",
                                                  "Customer Payment", "Customer Credit Facility"}));
  for (std::size_t i = 0; i < (*r)->entities.size(); ++i) {
    EXPECT_TRUE((*r)->entities[i]->relayed()) << entities[i];
    // The first four entities (item, item_price, customer, stock) are required and the rest are
    // optional. Batch, at index 4, is the first optional one, so inserting an entity before it
    // shifts this boundary.
    EXPECT_EQ((*r)->entities[i]->optional(), i >= 4) << entities[i];
  }
  EXPECT_TRUE(Extensions{}.migration_sets().empty());
  EXPECT_FALSE((*r)->branch_enabled);
  EXPECT_TRUE((*r)->invoice_extenders.empty() && (*r)->hub_extensions.empty() && (*r)->invoice_relays.empty());
  EXPECT_EQ((*r)->refusal_policy, nullptr);
  EXPECT_EQ((*r)->aggregate("POS Expense")->doc_table(), "pos_expense");
}

TEST(Registry, ModuleSetsFollowWhatIsRegistered) {
  Extensions one_aggregate;
  one_aggregate.aggregates.push_back(std::make_shared<NamedAggregate>("Thing"));
  // One aggregate of the application's own brings in the branch set but not the hub push set; the
  // hub extension below does the reverse.
  EXPECT_EQ(modules(one_aggregate), std::vector<std::string>{"pos_core_branch"});
  Extensions only_hub;
  only_hub.identifiers.method_prefixes.extra = {"x.api."};
  only_hub.hub_extensions.push_back(std::make_shared<Hub>("x", "x.api."));
  EXPECT_EQ(modules(only_hub), std::vector<std::string>{"pos_core_hub_push"});
  // The order is fixed and does not follow registration: restaurant_like() adds its aggregate
  // before its hub extension, yet the hub push set comes first. The application's own set comes
  // after those of the core.
  EXPECT_EQ(modules(restaurant_like()),
            (std::vector<std::string>{"pos_core_hub_push", "pos_core_branch", "restaurant"}));
  auto built = Registry::build(restaurant_like());
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_TRUE((*built)->branch_enabled);
  // Six built-ins plus one. The application's aggregate must be the last, since built-ins go
  // first.
  EXPECT_EQ((*built)->aggregates.size(), 7u);
  EXPECT_EQ((*built)->aggregates.back()->aggregate_type(), "Tavelo Order");
}

// Each case makes one edit to a default configuration and expects one exact sentence, so rewording
// a refusal means changing it here too.
TEST(Registry, RefusalsOfTheAssemblyInOrder) {
  struct Case {
    const char* what;
    std::function<void(Extensions&)> edit;
    std::string text;
  };
  // The two helpers are captured by reference in the case lambdas, which is sound because the
  // cases run inside this same test body.
  auto entity = [](std::string n) { return std::make_shared<NamedEntity>(std::move(n)); };
  auto aggregate = [](std::string t, std::optional<std::string> table = {}) {
    return std::make_shared<NamedAggregate>(std::move(t), std::move(table));
  };
  // The "is registered twice" sentence also answers names that are blank or break the name rule:
  // the entity "   " and the extender "Rest" are each registered once and still get it. The window
  // of a day and 1 ns is refused, so the limit must not be cut to whole seconds before it is
  // compared.
  const std::vector<Case> cases = {
      {"check method not under a prefix", [](Extensions& e) { e.identifiers.update_check_method = "other.check"; },
       "Update method \"other.check\" is not under the app's method prefixes"},
      {"download method only the prefix",
       [](Extensions& e) { e.identifiers.update_download_method = "tavelo_pos_api.api."; },
       "Update method \"tavelo_pos_api.api.\" is not under the app's method prefixes"},
      {"equal update methods",
       [](Extensions& e) { e.identifiers.update_download_method = e.identifiers.update_check_method; },
       "The update check and download methods must differ"},
      {"device type", [](Extensions& e) { e.identifiers.device_type = "Till"; },
       "Invalid device type \"Till\": lowercase letters, digits, _ or - (at most 40)"},
      {"pin limit 4 in 60 s", [](Extensions& e) { e.device_pin_limit = DevicePinCap{60s, 4}; },
       "The device PIN limit must allow 5 to 1000 wrong PINs within a minute to a day"},
      {"pin limit 1001", [](Extensions& e) { e.device_pin_limit = DevicePinCap{600s, 1001}; },
       "The device PIN limit must allow 5 to 1000 wrong PINs within a minute to a day"},
      {"pin window 59 s", [](Extensions& e) { e.device_pin_limit = DevicePinCap{59s, 20}; },
       "The device PIN limit must allow 5 to 1000 wrong PINs within a minute to a day"},
      {"pin window a day and 1 ns",
       [](Extensions& e) { e.device_pin_limit = DevicePinCap{86'400s + 1ns, 20}; },
       "The device PIN limit must allow 5 to 1000 wrong PINs within a minute to a day"},
      {"terminal access without types",
       [](Extensions& e) { e.terminal_access = std::make_shared<Access>(std::vector<std::string>{}); },
       "Terminal access names no device types"},
      {"terminal type repeated",
       [](Extensions& e) {
         // The repeat is not next to its first use, so comparing neighbours would miss it; each
         // type has to be checked against those before it.
         e.terminal_access = std::make_shared<Access>(std::vector<std::string>{"waiter", "kds", "waiter"});
       },
       "Invalid or repeated terminal device type \"waiter\""},
      {"entity item twice", [&](Extensions& e) { e.entities.push_back(entity("item")); },
       "Pull entity \"item\" is registered twice"},
      {"entity blank", [&](Extensions& e) { e.entities.push_back(entity("   ")); },
       "Pull entity \"   \" is registered twice"},
      {"aggregate repeated",
       [&](Extensions& e) {
         // "Order" is no built-in type, so the first one passes and the second is refused. This
         // shows that the application's aggregates are compared with one another and not just with
         // the built-ins.
         e.aggregates.push_back(aggregate("Order"));
         e.aggregates.push_back(aggregate("Order"));
       },
       "Aggregate \"Order\" is registered twice"},
      {"aggregate of a built-in type", [&](Extensions& e) { e.aggregates.push_back(aggregate("Customer")); },
       "Aggregate \"Customer\" is registered twice"},
      {"aggregate table upper case", [&](Extensions& e) { e.aggregates.push_back(aggregate("Order", "Orders")); },
       "Aggregate \"Order\" names an invalid table"},
      {"aggregate table 65 long",
       [&](Extensions& e) { e.aggregates.push_back(aggregate("Order", std::string(65, 'o'))); },
       "Aggregate \"Order\" names an invalid table"},
      {"extender upper case",
       [](Extensions& e) { e.invoice_extenders.push_back(std::make_shared<Extender>("Rest", std::nullopt)); },
       "Invoice extender \"Rest\" is registered twice"},
      {"relay repeated",
       [](Extensions& e) {
         e.invoice_relays.push_back(std::make_shared<Relay>("rest"));
         e.invoice_relays.push_back(std::make_shared<Relay>("rest"));
       },
       "Invoice relay \"rest\" is registered twice"},
      {"hub extension name", [](Extensions& e) { e.hub_extensions.push_back(std::make_shared<Hub>("A b", "x.")); },
       "Invalid hub extension name \"A b\""},
      {"hub extension on the default prefix",
       [](Extensions& e) { e.hub_extensions.push_back(std::make_shared<Hub>("rest", "tavelo_pos_api.api.")); },
       "Hub extension rest serves tavelo_pos_api.api. which is not an extra method prefix"},
      {"hub extension repeated",
       [](Extensions& e) {
         // The extra prefix is needed for the first extension to pass; without it the build would
         // stop at the prefix refusal and not reach the repeated name.
         e.identifiers.method_prefixes.extra = {"r.api."};
         e.hub_extensions.push_back(std::make_shared<Hub>("rest", "r.api."));
         e.hub_extensions.push_back(std::make_shared<Hub>("rest", "r.api."));
       },
       "Hub extension \"rest\" is registered twice"},
      {"static path", [](Extensions& e) { e.hub_statics.push_back({"/kds", "/srv"}); }, "Invalid static path \"/kds\""},
      {"static path repeated",
       [](Extensions& e) {
         // Both paths are well formed and the directories differ, so the path alone decides what
         // counts as a repeat.
         e.hub_statics.push_back({"/kds/", "/a"});
         e.hub_statics.push_back({"/kds/", "/b"});
       },
       "Static path \"/kds/\" is registered twice"},
  };
  for (const auto& c : cases) {
    Extensions e;
    c.edit(e);
    EXPECT_EQ(refusal(e), c.text) << c.what;
  }
  // The first failing step wins.
  Extensions both;
  // Two faults at once: the device type is checked before the PIN limit, so its sentence is the
  // one reported. Swapping the two checks would fail here.
  both.identifiers.device_type = "BAD";
  both.device_pin_limit = DevicePinCap{60s, 4};
  EXPECT_EQ(refusal(both), "Invalid device type \"BAD\": lowercase letters, digits, _ or - (at most 40)");
}

TEST(Registry, AcceptedPinLimits) {
  // Both bounds are inclusive. The first two limits sit exactly on them, 5 in 60 s and 1000 in
  // 86400 s, and the third lies between.
  for (DevicePinCap cap : {DevicePinCap{60s, 5}, DevicePinCap{86'400s, 1000}, DevicePinCap{900s, 20}}) {
    Extensions e;
    e.device_pin_limit = cap;
    EXPECT_EQ(refusal(e), "<built>") << cap.failures;
  }
}

TEST(Registry, NameRules) {
  EXPECT_TRUE(valid_app_name("tavelo_restaurant"));
  EXPECT_TRUE(valid_app_name(std::string(140, 'a')));
  EXPECT_FALSE(valid_app_name(std::string(141, 'a')));
  EXPECT_FALSE(valid_app_name(""));
  EXPECT_FALSE(valid_app_name("a-b"));
  EXPECT_TRUE(valid_device_type("restaurant_pos"));
  // A hyphen is allowed in a device type but not in an app name, as "a-b" above shows.
  EXPECT_TRUE(valid_device_type("k-ds"));
  EXPECT_FALSE(valid_device_type(std::string(41, 'a')));
  EXPECT_FALSE(valid_device_type("Kds"));
  // "/.../" is accepted because just the segments "." and ".." are refused, not dots as such.
  // "/kds" and "/kds/x" fail for the missing final slash, and "/" for being shorter than three
  // characters.
  struct Case {
    std::string_view path;
    bool ok;
  } paths[] = {{"/kds/", true},      {"/a/b.c_d-e/", true}, {"/", false},      {"/a//b/", false}, {"/../", false},
               {"/a/./", false},     {"/api/x/", false},    {"/hub/x/", false}, {"/kds", false},  {"/k ds/", false},
               {"/kds/x", false},    {"//", false},         {"/.../", true}};
  for (const auto& c : paths) EXPECT_EQ(valid_static_path(c.path), c.ok) << c.path;
  // The slashes count towards the limit of 64: 63 letters make 65 characters and are refused, 62
  // make exactly 64.
  EXPECT_FALSE(valid_static_path("/" + std::string(63, 'a') + "/"));
  EXPECT_TRUE(valid_static_path("/" + std::string(62, 'a') + "/"));
}

TEST(Registry, LookupsByNameAndByMethodPrefix) {
  auto r = Registry::build(restaurant_like());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)->hub_extension("tavelo_restaurant")->name(), "tavelo_restaurant");
  // Lookup is by exact bytes, so a capital letter finds nothing and the result is a null pointer,
  // not an error.
  EXPECT_EQ((*r)->hub_extension("Tavelo_restaurant"), nullptr);
  // The bare prefix is no method: something must follow it, and that remainder is what comes back
  // as the second part of the pair.
  EXPECT_FALSE((*r)->hub_extension_for("tavelo_restaurant.api."));
  auto found = (*r)->hub_extension_for("tavelo_restaurant.api.x");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->second, "x");
  EXPECT_EQ((*r)->entity("uom")->name(), "uom");
  EXPECT_EQ((*r)->entity("nope"), nullptr);
  EXPECT_EQ((*r)->aggregate("Tavelo Order")->doc_table(), "rest_order");
}

TEST(Registry, SetStateOfAnUnknownTypeChangesNothing) {
  // The test keeps its own pointer to the handler. The registry shares the object, so calls made
  // through the registry show up in this counter.
  auto agg = std::make_shared<NamedAggregate>("Thing");
  Extensions e;
  e.aggregates.push_back(agg);
  auto r = Registry::build(e);
  ASSERT_TRUE(r);
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  const auto now = clock::Instant{};
  // An unregistered type is a success without effect, so a caller cannot learn from the result
  // that nobody handled it.
  EXPECT_TRUE((*r)->set_state(*conn, "Nobody", "L1", types::DocSyncState::Synced, std::nullopt, now));
  EXPECT_EQ(agg->set_state_calls, 0);
  EXPECT_TRUE((*r)->set_state(*conn, "Thing", "L1", types::DocSyncState::Error, "x", now));
  EXPECT_EQ(agg->set_state_calls, 1);
}

TEST(Registry, EventCheckNamesTheTypeAndOperation) {
  auto r = Registry::build(Extensions{});
  ASSERT_TRUE(r);
  repo::outbox::NewEvent ev;
  ev.aggregate_type = "Customer";
  ev.operation = "submit";
  EXPECT_TRUE((*r)->check_event(ev));
  ev.operation = "cancel";
  EXPECT_EQ((*r)->check_event(ev).error().message, "Customer does not accept the operation \"cancel\"");
  // The operation is still "cancel", which Customer refused, yet the answer names the type: the
  // type is looked up before its operations are considered.
  ev.aggregate_type = "Order";
  EXPECT_EQ((*r)->check_event(ev).error().message, "Unknown document type \"Order\"");
}

TEST(Registry, InvoiceExtensionsMergeClientAndExtenderData) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn);
  repo::invoice::NewInvoice sale;
  json::Value client = json::Value::object();
  // A null client entry is dropped, so "b" is missing from the merged result below. The keys are
  // also pushed out of order to show that the result is sorted.
  client.push_member("b", json::Value());
  client.push_member("a", json::Value(1));
  client.push_member("zz", json::Value("kept"));

  // The client already gave "a" as 1. The extender's 2 neither replaces it nor is ignored; the
  // whole merge fails.
  std::vector<std::shared_ptr<const InvoiceExtender>> clash{std::make_shared<Extender>("a", json::Value(2))};
  auto r = invoice_extensions(*conn, clash, &client, sale);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Invoice data of a is given twice");

  // The same name "a" does not clash here, because a null value adds nothing and so the client's 1
  // stays. "m" is new and sorts between "a" and "zz".
  std::vector<std::shared_ptr<const InvoiceExtender>> null_value{std::make_shared<Extender>("a", json::Value()),
                                                                 std::make_shared<Extender>("m", json::Value(3))};
  auto ok = invoice_extensions(*conn, null_value, &client, sale);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(json::to_string(*ok), R"({"a":1,"m":3,"zz":"kept"})");

  json::Value bad = json::Value::object();
  bad.push_member("Bad Key", json::Value(1));
  EXPECT_EQ(invoice_extensions(*conn, {}, &bad, sale).error().message, "Invalid extension app name \"Bad Key\"");
  // With no client entries and no extenders the result is an empty object, not null.
  EXPECT_EQ(json::to_string(*invoice_extensions(*conn, {}, nullptr, sale)), "{}");
}

}  // namespace
}  // namespace pos_core::extension
