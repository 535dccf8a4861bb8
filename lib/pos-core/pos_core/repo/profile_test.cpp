/*
 * Checks how a bootstrap, the JSON answer that describes a POS profile, is validated, cached in
 * SQL and queried. Tests start from one constant JSON text, edit a fresh parse of it and take one
 * of two paths. The store tests pass the typed bootstrap together with its JSON value to save() on
 * a TestDb and read it back through load() or plain SQL. The look-up tests skip the database and
 * build a Profile straight from text. Most tests are tables of cases whose label is printed on
 * failure, and where rows would collide each case gets its own database.
 */
#include "pos_core/repo/profile.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "pos_core/repo/device.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::profile {
namespace {

using tavelo_testing::TestDb;

// Shared starting point, so a changed value here moves expectations far below: precision 3 and
// "0.005" reappear in the currency tests, "Card" with type "Bank" in the payment test, "00968" in
// the phone test. What it leaves out matters too: it has no site_timezone, server_time or credit,
// and the time zone cases count on a saved base bootstrap bringing no zone of its own.
constexpr std::string_view kBase = R"({
  "device": {"device_id": "DEV-1", "device_short": "T01", "pos_profile": "Muscat Main"},
  "profile": {"name": "Muscat Main", "company": "Acme Foods", "warehouse": "Stores - AF",
              "selling_price_list": "Standard Selling", "currency": "OMR", "currency_precision": 3,
              "smallest_currency_fraction_value": "0.005", "disable_rounded_total": 0,
              "taxes_and_charges": null, "tax_templates": []},
  "company": {"name": "Acme Foods", "company_name": "Acme Foods LLC", "phone_country_code": "00968"},
  "payment_methods": [{"mode_of_payment": "Cash", "type": "Cash", "default": 1},
                      {"mode_of_payment": "Card", "type": "Bank", "default": 0}],
  "taxes": [{"idx": 1, "charge_type": "On Net Total", "account_head": "VAT - AF", "description": "VAT 5%",
             "rate": 5, "included_in_print_rate": 0}],
  "item_tax_templates": [],
  "features": {"kitchen": true}
})";

// Parses anew on each call, so an edit made for one case can't leak into the next.
json::Value base_value() {
  auto v = json::parse(kBase);
  EXPECT_TRUE(v);
  return std::move(*v);
}

// The base bootstrap with `edit` applied, as a Profile.
Profile make(const std::function<void(json::Value&)>& edit = {}) {
  // Goes through text and from_text(), so the Profile carries raw JSON as well as typed fields.
  // validate_bootstrap's limits are not applied on this path: the pricing test builds a Profile
  // with precision 9 this way. If reading fails, the failure is recorded and an empty Profile
  // returned, which lets the test run on without touching an error result.
  json::Value v = base_value();
  if (edit) edit(v);
  auto p = from_text(json::to_string(v));
  EXPECT_TRUE(p) << p.error();
  return p ? std::move(*p) : Profile{};
}

// Turns a JSON literal into a value to set inside an edit. A typo in the literal fails the test
// and prints the text, then yields a default value.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// The typed reading of the same value. save() takes both forms, and passing bootstrap_of(v) beside
// v keeps the columns and the stored text in agreement.
erp::wire::Bootstrap bootstrap_of(const json::Value& v) {
  auto b = erp::wire::read_bootstrap(v);
  EXPECT_TRUE(b) << b.error();
  return b ? std::move(*b) : erp::wire::Bootstrap{};
}

// Returns a reference into v, so setting a field through it edits v itself. The value must have a
// "profile" entry, because the look-up result is dereferenced directly.
json::Value& profile_of(json::Value& v) { return *v.find("profile"); }

// ---- validation -----------------------------------------------------------------

TEST(ProfileValidate, RefusesInTheListedOrder) {
  // Some cases break two rules at once, and the message shows which is checked first: name and
  // company come before currency, while precision and tax rows both come before payment methods.
  // Moving a check in validate_bootstrap past one of these changes the message and fails here.
  struct Case {
    const char* what;
    std::function<void(json::Value&)> edit;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"base", {}, nullptr},
      {"blank name", [](json::Value& v) { profile_of(v).set("name", " \t"); },
       "POS Profile is missing its name or company"},
      {"blank company and currency",
       [](json::Value& v) {
         // A no-break space counts as blank, so the blank test has to know more than ASCII spaces
         // and tabs.
         profile_of(v).set("company", "\u00a0");
         // The currency is blank as well, yet the message about name or company must win.
         profile_of(v).set("currency", "");
       },
       "POS Profile is missing its name or company"},
      {"blank currency", [](json::Value& v) { profile_of(v).set("currency", "  "); }, "POS Profile has no currency"},
      {"precision 6", [](json::Value& v) { profile_of(v).set("currency_precision", 6); }, nullptr},
      {"precision 7", [](json::Value& v) { profile_of(v).set("currency_precision", 7); },
       "Unsupported currency precision"},
      {"precision -1 with bad taxes",
       [](json::Value& v) {
         // Precision is refused on both sides: 6 is accepted, 7 and -1 are not.
         profile_of(v).set("currency_precision", -1);
         // The second broken rule is the empty payment list, which would give its own message if
         // it were checked before the precision.
         v.set("payment_methods", json::Value::array());
       },
       "Unsupported currency precision"},
      {"smallest fraction 0", [](json::Value& v) { profile_of(v).set("smallest_currency_fraction_value", 0); },
       nullptr},
      {"smallest fraction below 0",
       [](json::Value& v) { profile_of(v).set("smallest_currency_fraction_value", "-0.01"); },
       "Invalid smallest currency fraction"},
      {"actual tax row",
       [](json::Value& v) {
         // Rows 2 and 3 both have an unsupported charge type; the message must name the first of
         // them in the list, "Delivery". The payment list is emptied too, so this also pins tax
         // rows ahead of payment methods.
         v.set("taxes", parsed(R"([{"idx":1,"charge_type":"On Net Total","account_head":"A","description":"VAT"},
                                    {"idx":2,"charge_type":"Actual","account_head":"B","description":"Delivery"},
                                    {"idx":3,"charge_type":"On Item Quantity","account_head":"C","description":"X"}])"));
         v.set("payment_methods", json::Value::array());
       },
       "Tax row \"Delivery\" uses \"Actual\"; only \"On Net Total\" is supported offline"},
      {"charge type with a trailing blank",
       [](json::Value& v) {
         // Charge types are compared exactly, unlike the name and currency, where surrounding
         // blanks are ignored. The trailing blank is kept in the quoted message. The row has
         // neither idx nor rate and still has to be readable, since bootstrap_of() expects
         // success.
         v.set("taxes", parsed(R"([{"charge_type":"On Net Total ","account_head":"A","description":"VAT 5%"}])"));
       },
       "Tax row \"VAT 5%\" uses \"On Net Total \"; only \"On Net Total\" is supported offline"},
      {"charge type in other case",
       [](json::Value& v) {
         // Letter case counts as well: only the exact spelling "On Net Total" passes.
         v.set("taxes", parsed(R"([{"charge_type":"on net total","account_head":"A","description":"V"}])"));
       },
       "Tax row \"V\" uses \"on net total\"; only \"On Net Total\" is supported offline"},
      {"no payment methods", [](json::Value& v) { v.set("payment_methods", json::Value::array()); },
       "POS Profile has no payment methods"},
  };
  for (const auto& c : cases) {
    json::Value v = base_value();
    // The base case has an empty function, and calling an empty std::function throws, hence the
    // test before the call.
    if (c.edit) c.edit(v);
    auto r = validate_bootstrap(bootstrap_of(v));
    if (!c.message) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message;
    } else {
      // Must be an ASSERT: the lines below read r.error(), which exists only when the bootstrap
      // was refused.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().kind, ErrorKind::Validation) << c.what;
      EXPECT_EQ(r.error().message, c.message) << c.what;
    }
  }
}

// ---- store ----------------------------------------------------------------------

std::optional<std::string> cached_zone(db::Connection& conn) {
  // Two layers come back: the outer result tells whether the query ran, the inner optional is
  // empty for a NULL zone. A failed query is recorded as a test failure and then also reads as no
  // zone.
  auto z = conn.query_text("SELECT site_timezone FROM profile_cache WHERE id = 1");
  EXPECT_TRUE(z);
  return z ? *z : std::nullopt;
}

// The row has to exist first, because an UPDATE that matches no row succeeds and changes nothing.
// Passing nullopt stores NULL. The function returns void because ASSERT needs that, and a failed
// ASSERT leaves only this helper, not the calling test.
void set_device_zone(TestDb& db, std::optional<std::string> zone) {
  ASSERT_TRUE(device::ensure(db.conn(), db.clock().now()));
  ASSERT_TRUE(db.conn().execute("UPDATE device_profile SET site_timezone = ?1 WHERE id = 1", zone));
}

// For bootstraps that must be accepted; tests that expect a refusal call save() directly. The time
// comes from the TestDb's fake clock, which makes fetched_at predictable.
void save_value(TestDb& db, const json::Value& v) {
  auto r = save(db.conn(), bootstrap_of(v), v, db.clock().now());
  ASSERT_TRUE(r) << r.error().message;
}

// An empty cache is a success holding an empty optional, so callers can tell it from a failed
// read.
TEST(ProfileStore, EmptyCacheLoadsNone) {
  TestDb db;
  auto p = load(db.conn());
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_FALSE(p->has_value());
}

// Saving writes the bootstrap twice, as separate columns and as whole JSON text. This checks both,
// then checks that load() rebuilds the typed and the raw form.
TEST(ProfileStore, SaveThenLoadKeepsTextAndColumns) {
  TestDb db;
  json::Value v = base_value();
  v.set("server_time", "2026-01-05 10:00:00");
  v.set("credit", parsed(R"({"enabled":"1"})"));
  save_value(db, v);

  auto st = db.conn().prepare(
      "SELECT pos_profile, company, warehouse, price_list, currency, currency_precision, server_time, "
      "fetched_at, bootstrap_json FROM profile_cache WHERE id = 1");
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "Muscat Main");
  EXPECT_EQ(st->text(1), "Acme Foods");
  EXPECT_EQ(st->text(2), "Stores - AF");
  EXPECT_EQ(st->text(3), "Standard Selling");
  EXPECT_EQ(st->text(4), "OMR");
  EXPECT_EQ(st->int64(5), 3);
  EXPECT_EQ(st->text(6), "2026-01-05 10:00:00");
  // The fake clock's fixed time, written as UTC with milliseconds.
  EXPECT_EQ(st->text(7), "2026-01-05T07:08:09.000Z");
  // The text is stored with its keys in the order they arrived; nothing is sorted on the way in.
  EXPECT_EQ(st->text(8), json::to_string(v));
  *st = db::Statement();

  auto p = load(db.conn());
  ASSERT_TRUE(p && p->has_value());
  EXPECT_EQ((*p)->bootstrap, bootstrap_of(v));
  // raw() gives the value with sorted keys although the stored text is not sorted, so the expected
  // value is sorted before comparing.
  json::Value sorted = v;
  json::sort_keys(sorted);
  EXPECT_EQ((*p)->raw(), sorted);
  // Entries such as "credit" survive the round trip and stay reachable by name through
  // extension().
  EXPECT_EQ((*p)->extension("credit"), parsed(R"({"enabled":"1"})"));
  EXPECT_TRUE((*p)->feature("kitchen"));
}

// Covers a repeated text, a changed one and a return to the earlier one. If load() kept an earlier
// parse and handed it out after the text had changed, the third or fourth round would fail.
TEST(ProfileStore, EachLoadSeesTheTextStoredThen) {
  TestDb db;
  json::Value first = base_value();
  json::Value second = base_value();
  profile_of(second).set("name", "Muscat Second");
  second.set("credit", parsed(R"({"enabled":"1"})"));
  for (const json::Value* v : {&first, &first, &second, &first}) {
    save_value(db, *v);
    auto p = load(db.conn());
    ASSERT_TRUE(p && p->has_value());
    EXPECT_EQ((*p)->bootstrap, bootstrap_of(*v));
    json::Value sorted = *v;
    json::sort_keys(sorted);
    EXPECT_EQ((*p)->raw(), sorted);
  }
}

// save() must validate before it writes. The refused bootstrap also has another profile name, so
// even a partial write would show up in the final check.
TEST(ProfileStore, RefusedBootstrapLeavesTheCachedOneInPlace) {
  TestDb db;
  json::Value good = base_value();
  save_value(db, good);
  json::Value bad = base_value();
  profile_of(bad).set("name", "Other");
  bad.set("payment_methods", json::Value::array());
  // Calls save() directly, since save_value() would fail the test on a refusal.
  auto r = save(db.conn(), bootstrap_of(bad), bad, db.clock().now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "POS Profile has no payment methods");
  auto p = load(db.conn());
  ASSERT_TRUE(p && p->has_value());
  EXPECT_EQ((*p)->bootstrap.profile.name, "Muscat Main");
}

// A badly shaped answer is stopped one step before save(): read_bootstrap() fails, so there is no
// typed bootstrap to hand on. The cache filled at the start must still hold exactly the text it
// was given.
TEST(ProfileStore, MalformedAnswerNeverReachesTheCache) {
  TestDb db;
  save_value(db, base_value());
  struct Case {
    const char* what;
    std::function<void(json::Value&)> edit;
    // nullptr means the exact wording isn't pinned; the prefix check in the loop still applies.
    const char* message;
  };
  const Case cases[] = {
      {"payment method without a mode",
       [](json::Value& v) { v.set("payment_methods", parsed(R"([{"type":"Cash"}])")); },
       "missing field `mode_of_payment`"},
      {"taxes not a list", [](json::Value& v) { v.set("taxes", parsed(R"({"idx":1})")); },
       "invalid type: map, expected a sequence"},
      {"profile not a record", [](json::Value& v) { v.set("profile", "Main"); }, nullptr},
  };
  for (const auto& c : cases) {
    json::Value v = base_value();
    c.edit(v);
    auto read = erp::wire::read_bootstrap(v);
    ASSERT_FALSE(read) << c.what;
    if (c.message) {
      EXPECT_EQ(read.error(), c.message) << c.what;
    }
    // Holds for each case, with or without an exact message: errors about shape start with one of
    // these two phrases.
    EXPECT_TRUE(read.error().starts_with("invalid type") || read.error().starts_with("missing field"))
        << read.error();
  }
  auto p = load(db.conn());
  ASSERT_TRUE(p && p->has_value());
  EXPECT_EQ((*p)->raw_source->json(), json::to_string(base_value()));
}

// Cached text that can't be read must come back as an Internal error, not as an empty cache, and
// must stay in the table.
TEST(ProfileStore, UnreadableCachedTextIsReportedAndKept) {
  struct Case {
    const char* stored;
    const char* message;
  };
  const Case cases[] = {
      {R"({"company":{"name":"A"}})", "cached POS Profile is unreadable: missing field `device`"},
      {R"({"device":{},"device":{}})",
       "cached POS Profile is unreadable: duplicate field `device`"},
  };
  for (const auto& c : cases) {
    TestDb db;
    // Inserted with plain SQL because save() needs a bootstrap that has already been read, so text
    // like this can't get in through it. The row uses id 1, which is why each case opens its own
    // TestDb.
    ASSERT_TRUE(db.conn().execute(
        "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
        "currency_precision, bootstrap_json, fetched_at) VALUES (1, 'P', 'C', 'W', 'L', 'OMR', 3, ?1, 'x')",
        c.stored));
    // Loads twice, because the first failure must not change what the second call reports, for
    // instance by clearing the row or remembering an empty result.
    for (int i = 0; i < 2; ++i) {
      auto p = load(db.conn());
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().kind, ErrorKind::Internal);
      EXPECT_EQ(p.error().message, c.message);
    }
    // The unreadable text is still there, unchanged, after both attempts.
    EXPECT_EQ(*db.conn().query_text("SELECT bootstrap_json FROM profile_cache"), c.stored);
  }
}

// Pins which zone load() puts in the bootstrap. The cache column goes before the device column,
// and a known zone from there replaces the bootstrap's. An unknown name in the cache column does
// not fall through to the device: with "Mars/Olympus" cached, "Asia/Muscat" on the device and
// "Asia/Dubai" in the bootstrap, the result is "Asia/Dubai".
TEST(ProfileStore, LoadSettlesTheZoneFromTheColumns) {
  struct Case {
    const char* what;
    std::optional<std::string> bootstrap_zone;
    std::optional<std::string> cache_zone;
    std::optional<std::string> device_zone;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"device zone over the bootstrap's", "Asia/Dubai", std::nullopt, "Asia/Muscat", "Asia/Muscat"},
      {"cached zone trimmed", "Asia/Dubai", "  Europe/London ", "Asia/Muscat", "Europe/London"},
      {"unknown column zone keeps the bootstrap's", "Asia/Dubai", "Mars/Olympus", "Asia/Muscat", "Asia/Dubai"},
      {"no zone anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    TestDb db;
    set_device_zone(db, c.device_zone);
    json::Value v = base_value();
    if (c.bootstrap_zone) v.set("site_timezone", *c.bootstrap_zone);
    save_value(db, v);
    // Has to come after the save, which fills this column itself. In the first case the save would
    // leave "Asia/Dubai" here, and only setting it back to NULL lets the device zone take part.
    ASSERT_TRUE(db.conn().execute("UPDATE profile_cache SET site_timezone = ?1", c.cache_zone));
    auto p = load(db.conn());
    ASSERT_TRUE(p && p->has_value()) << c.what;
    EXPECT_EQ((*p)->bootstrap.site_timezone, c.want) << c.what;
  }
}

// save() tries the bootstrap's own zone first, then the device's, then the one already cached.
// With "Not/AZone" from the bootstrap, "Asia/Muscat" on the device and "Asia/Riyadh" cached,
// "Asia/Muscat" is stored. An unknown name never refuses the save, it only logs a warning; a
// missing name logs nothing.
TEST(ProfileStore, SaveChoosesTheZoneAndWarnsOnUnknownNames) {
  struct Case {
    const char* what;
    std::optional<std::string> bootstrap_zone;
    std::optional<std::string> device_zone;
    std::optional<std::string> previous_zone;
    std::optional<std::string> want;
    bool warned;
  };
  const Case cases[] = {
      {"own zone", "Asia/Dubai", "Asia/Muscat", std::nullopt, "Asia/Dubai", false},
      {"unknown name, device zone", "Not/AZone", "Asia/Muscat", "Asia/Riyadh", "Asia/Muscat", true},
      {"unknown name, previous zone", "Not/AZone", std::nullopt, "Asia/Riyadh", "Asia/Riyadh", true},
      {"unknown name, nothing", "Not/AZone", std::nullopt, std::nullopt, std::nullopt, true},
      {"no zone, device zone", std::nullopt, "Asia/Muscat", std::nullopt, "Asia/Muscat", false},
  };
  for (const auto& c : cases) {
    TestDb db;
    set_device_zone(db, c.device_zone);
    // The first save only creates the row. The update after it plants the previous zone, which the
    // save would otherwise have taken from the device.
    save_value(db, base_value());
    ASSERT_TRUE(db.conn().execute("UPDATE profile_cache SET site_timezone = ?1", c.previous_zone));
    json::Value v = base_value();
    if (c.bootstrap_zone) v.set("site_timezone", *c.bootstrap_zone);
    // Capturing starts here so that only the log lines of the second save are counted.
    tavelo_testing::LogCapture log(logging::Level::Warn);
    save_value(db, v);
    EXPECT_EQ(cached_zone(db.conn()), c.want) << c.what;
    const auto warnings = log.lines();
    // An ASSERT, because warnings[0] is read next.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.what;
    if (c.warned) {
      EXPECT_NE(warnings[0].find(" WARN pos_core::repo::profile: bootstrap site_timezone is not a known time zone "
                                 "zone=\"" + *c.bootstrap_zone + "\""),
                std::string::npos)
          << warnings[0];
    }
  }
}

// A zone sent by the server goes to the device row whenever it is a known name, after trimming. It
// reaches the cached profile only if that profile's bootstrap has no known zone itself:
// "Asia/Dubai" stays, while "Bad/Zone" gives way to "Asia/Riyadh". An empty string counts as an
// unknown name and warns; nullopt is silent. The call succeeds in each of these cases.
TEST(ProfileStore, ServerZone) {
  struct Case {
    const char* what;
    std::optional<std::string> zone;
    std::optional<std::string> bootstrap_zone;
    std::optional<std::string> want_device;
    std::optional<std::string> want_cache;
    bool warned;
  };
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {"empty", "", std::nullopt, std::nullopt, std::nullopt, true},
      {"unknown", "Nowhere", std::nullopt, std::nullopt, std::nullopt, true},
      {"between blanks", "  Asia/Riyadh ", std::nullopt, "Asia/Riyadh", "Asia/Riyadh", false},
      {"bootstrap has its own", "Asia/Riyadh", "Asia/Dubai", "Asia/Riyadh", "Asia/Dubai", false},
      {"bootstrap zone unknown", "Asia/Riyadh", "Bad/Zone", "Asia/Riyadh", "Asia/Riyadh", false},
  };
  for (const auto& c : cases) {
    TestDb db;
    set_device_zone(db, std::nullopt);
    json::Value v = base_value();
    if (c.bootstrap_zone) v.set("site_timezone", *c.bootstrap_zone);
    save_value(db, v);
    // Must start after save_value(): saving the "Bad/Zone" bootstrap logs a warning of its own,
    // and this case expects none from save_server_zone().
    tavelo_testing::LogCapture log(logging::Level::Warn);
    auto r = save_server_zone(db.conn(), c.zone, db.clock().now());
    ASSERT_TRUE(r) << c.what << ": " << r.error().message;
    EXPECT_EQ(*db.conn().query_text("SELECT site_timezone FROM device_profile WHERE id = 1"), c.want_device)
        << c.what;
    EXPECT_EQ(cached_zone(db.conn()), c.want_cache) << c.what;
    const auto warnings = log.lines();
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.what;
    if (c.warned) {
      EXPECT_NE(warnings[0].find("server site_timezone is not a known time zone zone=\"" + *c.zone + "\""),
                std::string::npos)
          << warnings[0];
    }
  }
}

// With nothing cached, the zone must not create a cache row, since such a row would have no
// bootstrap behind it.
TEST(ProfileStore, ServerZoneWithoutCachedProfileOnlyWritesTheDevice) {
  TestDb db;
  set_device_zone(db, std::nullopt);
  ASSERT_TRUE(save_server_zone(db.conn(), "Asia/Muscat", db.clock().now()));
  EXPECT_EQ(*db.conn().query_text("SELECT site_timezone FROM device_profile"), "Asia/Muscat");
  EXPECT_EQ(*db.conn().query_int64("SELECT COUNT(*) FROM profile_cache"), 0);
}

// After clear(), load() answers as it does for a cache that was never filled.
TEST(ProfileStore, ClearEmptiesTheCache) {
  TestDb db;
  save_value(db, base_value());
  ASSERT_TRUE(clear(db.conn()));
  auto p = load(db.conn());
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->has_value());
}

// Dropping the table makes both calls fail in SQL. The bootstrap passed to save() is valid, so its
// error can't come from validation.
TEST(ProfileStore, DatabaseFailuresAreInternal) {
  TestDb db;
  ASSERT_TRUE(db.conn().exec("DROP TABLE profile_cache"));
  auto p = load(db.conn());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(p.error().message.starts_with("database error: ")) << p.error().message;
  json::Value v = base_value();
  auto s = save(db.conn(), bootstrap_of(v), v, db.clock().now());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("database error: ")) << s.error().message;
}

// ---- raw bootstrap --------------------------------------------------------------

TEST(ProfileRaw, FeaturesAndExtensions) {
  // What switches a feature on: true, a non-zero integer, or the text "true" or "1". Text is
  // trimmed but its case counts, so " true " is on and "TRUE" is off. The float 1.0 is off, and so
  // is 18446744073709551615, which doesn't fit a signed 64-bit integer. Null, lists, objects and
  // absent keys are off.
  Profile p = make([](json::Value& v) {
    v.set("features", parsed(R"({"a":" true ","b":"TRUE","c":2,"d":-1,"e":1.0,"f":0,"g":true,"h":false,
                                 "i":18446744073709551615,"j":"1","k":null,"l":[1],"m":{"x":1}})"));
    // An explicit null is the same as a missing entry for extension().
    v.set("credit", nullptr);
    v.set("expenses", parsed(R"({"on":1})"));
  });
  const std::pair<const char*, bool> cases[] = {{"a", true},  {"b", false}, {"c", true},  {"d", true},
                                                {"e", false}, {"f", false}, {"g", true},  {"h", false},
                                                {"i", false}, {"j", true},  {"k", false}, {"l", false},
                                                {"m", false}, {"absent", false}};
  for (const auto& [key, on] : cases) EXPECT_EQ(p.feature(key), on) << key;
  EXPECT_FALSE(p.extension("credit"));
  EXPECT_FALSE(p.extension("nothing"));
  EXPECT_EQ(p.extension("expenses"), parsed(R"({"on":1})"));

  // If "features" isn't an object, features read as off and no error is raised.
  Profile no_features = make([](json::Value& v) { v.set("features", "on"); });
  EXPECT_FALSE(no_features.feature("kitchen"));
}

// feature() and extension() read the raw text rather than the typed bootstrap: the typed part of
// this Profile is untouched and still came from a text with "kitchen" on. Text that can't be
// parsed turns into null instead of an error.
TEST(ProfileRaw, UnparsableRawTextIsNull) {
  Profile p = make();
  p.raw_source = std::make_shared<const RawBootstrap>("{not json");
  EXPECT_TRUE(p.raw().is_null());
  EXPECT_FALSE(p.extension("features"));
  EXPECT_FALSE(p.feature("kitchen"));
}

TEST(ProfileRaw, CopiesShareOneParsedValue) {
  Profile p = make();
  Profile copy = p.clone();
  EXPECT_EQ(copy.raw_source, p.raw_source);
  // Sized before the threads start, so each one writes its own element and no lock is needed.
  std::vector<const json::Value*> seen(8);
  {
    // The inner scope matters: jthread joins in its destructor, so all addresses are written
    // before they are compared below.
    std::vector<std::jthread> threads;
    // Half the threads ask the original and half the clone, with no earlier raw() call to prepare
    // the value. i is captured by copy because the loop keeps changing it.
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] { seen[static_cast<std::size_t>(i)] = &(i % 2 ? copy : p).raw(); });
  }
  // Equal addresses, not just equal contents: the copies must hand out one and the same parsed
  // object.
  for (const auto* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_TRUE(seen[0]->is_object());
}

// ---- look-ups -------------------------------------------------------------------

TEST(ProfileLookups, DefaultTaxesInIdxOrderKeepingServerOrderOnTies) {
  Profile p = make([](json::Value& v) {
    // The idx values arrive as 3, 1, 1, 2 and must come out as A1, A2, B, C. A1 and A2 share idx
    // 1, so the sort has to be stable. Rates come both as text and as numbers.
    v.set("taxes", parsed(R"([
      {"idx":3,"charge_type":"On Net Total","account_head":"C","description":"third","rate":"3"},
      {"idx":1,"charge_type":"On Net Total","account_head":"A1","description":"first","rate":"1","included_in_print_rate":1},
      {"idx":1,"charge_type":"On Net Total","account_head":"A2","description":"second","rate":"1.5"},
      {"idx":2,"charge_type":"On Net Total","account_head":"B","description":"mid","rate":2}])"));
  });
  auto rules = p.default_taxes();
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0], (domain::TaxRule{"A1", "first", Decimal(1), true}));
  EXPECT_EQ(rules[1].account_head, "A2");
  EXPECT_EQ(rules[2].account_head, "B");
  EXPECT_EQ(rules[3].account_head, "C");
}

// The inputs are JSON text rather than plain strings, so a case can write null as well as a name,
// which then carries its own quotes.
struct TemplateCase {
  const char* what;
  const char* taxes_and_charges;  // JSON
  const char* templates;          // JSON
  const char* taxes;              // JSON
  // Expected templates: name ("-" for none), title, default flag, first rule's account head ("" none).
  std::vector<std::tuple<std::string, std::string, bool, std::string>> want;
};

// Exactly one template is the default. A name in taxes_and_charges decides, and is_default flags
// are then ignored; without it the first flagged template wins; failing both, an unnamed one is
// put in front. The default uses the profile's own tax rows and keeps its template rows only if
// the profile has none. If the named default isn't offered, an entry with that name as its title
// is added in front.
TEST(ProfileLookups, TaxTemplates) {
  const char* vat = R"([{"idx":1,"charge_type":"On Net Total","account_head":"VAT - AF","description":"VAT","rate":5}])";
  // Templates are dropped for a blank name, a repeated name, a row with a blank account head or a
  // row with another charge type. " VAT 5 " counts as a repeat of "VAT 5" because names are
  // trimmed first. A row without a charge type is accepted, and a template with no rows stays in
  // the list.
  const TemplateCase cases[] = {
      {"none at all", "null", "[]", vat, {{"-", "", true, "VAT - AF"}}},
      {"repeated name, first wins", "null",
       R"([{"name":"VAT 5","title":"First","taxes":[{"account_head":"T1","rate":5}]},
           {"name":" VAT 5 ","title":"Second","taxes":[{"account_head":"T2","rate":5}]}])",
       vat, {{"-", "", true, "VAT - AF"}, {"VAT 5", "First", false, "T1"}}},
      {"actual row drops the template", "null",
       R"([{"name":"Bad","taxes":[{"charge_type":"Actual","account_head":"X"}]},
           {"name":"Blank head","taxes":[{"account_head":"  "}]},
           {"name":"  ","taxes":[]},
           {"name":"Empty","title":" E ","taxes":[]}])",
       vat, {{"-", "", true, "VAT - AF"}, {"Empty", "E", false, ""}}},
      {"named default takes the profile's taxes", R"("VAT 5")",
       R"([{"name":"VAT 5","is_default":0,"taxes":[{"account_head":"OWN","rate":5}]},
           {"name":"Zero","is_default":1,"taxes":[{"account_head":"Z","rate":0}]}])",
       vat, {{"VAT 5", "", true, "VAT - AF"}, {"Zero", "", false, "Z"}}},
      {"named default keeps its own rows without profile taxes", R"("VAT 5")",
       R"([{"name":"VAT 5","taxes":[{"account_head":"OWN","rate":5}]}])", "[]",
       {{"VAT 5", "", true, "OWN"}}},
      {"first is_default wins without taxes_and_charges", "null",
       R"([{"name":"A","taxes":[]},{"name":"B","is_default":1,"taxes":[]},{"name":"C","is_default":1,"taxes":[]}])",
       vat, {{"A", "", false, ""}, {"B", "", true, "VAT - AF"}, {"C", "", false, ""}}},
      {"named default not offered", R"("Missing")", R"([{"name":"A","is_default":1,"taxes":[]}])", vat,
       {{"Missing", "Missing", true, "VAT - AF"}, {"A", "", false, ""}}},
      {"charge type On Net Total passes", "null",
       R"([{"name":"N","taxes":[{"charge_type":"On Net Total","account_head":"N1"}]}])", vat,
       {{"-", "", true, "VAT - AF"}, {"N", "", false, "N1"}}},
  };
  for (const auto& c : cases) {
    Profile p = make([&](json::Value& v) {
      profile_of(v).set("taxes_and_charges", parsed(c.taxes_and_charges));
      profile_of(v).set("tax_templates", parsed(c.templates));
      v.set("taxes", parsed(c.taxes));
    });
    auto got = p.tax_templates();
    // Also guards the loop below, which indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    int defaults = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& [name, title, is_default, head] = c.want[i];
      EXPECT_EQ(got[i].name.value_or("-"), name) << c.what << " #" << i;
      EXPECT_EQ(got[i].title, title) << c.what << " #" << i;
      EXPECT_EQ(got[i].is_default, is_default) << c.what << " #" << i;
      EXPECT_EQ(got[i].rules.empty() ? "" : got[i].rules[0].account_head, head) << c.what << " #" << i;
      // Adds 1 for a default, so the sum checked after the loop proves there is exactly one.
      defaults += got[i].is_default;
    }
    EXPECT_EQ(defaults, 1) << c.what;
  }
}

// The name is trimmed but compared with its case. tax_template() treats an absent or blank name as
// a request for the default and refuses an unknown one, whereas tax_template_or_default() answers
// an unknown name with the default.
TEST(ProfileLookups, TaxTemplateByName) {
  Profile p = make([](json::Value& v) {
    profile_of(v).set("tax_templates", parsed(R"([{"name":"VAT 5","taxes":[{"account_head":"T","rate":5}]}])"));
  });
  auto named = p.tax_template(" VAT 5 ");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "VAT 5");
  for (std::optional<std::string_view> blank : {std::optional<std::string_view>{}, std::optional<std::string_view>{"  "}}) {
    auto d = p.tax_template(blank);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is_default);
    // Nothing in this profile names or flags a default, so it is the unnamed one built from the
    // profile's taxes.
    EXPECT_FALSE(d->name);
  }
  auto missing = p.tax_template(" vat 5");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Validation);
  // The message quotes the trimmed name, without the leading blank that was passed in.
  EXPECT_EQ(missing.error().message, "Tax template \"vat 5\" is not available on this POS Profile");
  EXPECT_TRUE(p.tax_template_or_default("vat 5").is_default);
  const std::optional<std::string> stored_name = "VAT 5";
  EXPECT_EQ(p.tax_template_or_default(stored_name).name, "VAT 5");
}

TEST(ProfileLookups, PricingWith) {
  Profile p = make([](json::Value& v) {
    // Beyond what validation accepts; make() doesn't validate, so pricing_with() gets to see it
    // and must cap it at 6.
    profile_of(v).set("currency_precision", 9);
    profile_of(v).set("disable_rounded_total", 1);
    // Two entries share a name and have to be merged per tax type: the later "VAT - AF" rate of
    // 1.5 replaces 0, while "Extra" from the first entry remains.
    v.set("item_tax_templates", parsed(R"([
      {"name":"Zero ","taxes":[{"tax_type":"VAT - AF","tax_rate":0},{"tax_type":"Extra","tax_rate":"2"}]},
      {"name":"Zero ","taxes":[{"tax_type":"VAT - AF","tax_rate":"1.5"}]},
      {"name":"Other","taxes":[]}])"));
  });
  // Given out of alphabetical order on purpose of the check below: the rules must come back
  // exactly as passed.
  std::vector<domain::TaxRule> rules{{"B", "b", Decimal(2), false}, {"A", "a", Decimal(1), true}};
  auto config = p.pricing_with(rules);
  EXPECT_EQ(config.rules, rules);
  EXPECT_EQ(config.precision, 6u);
  EXPECT_TRUE(config.disable_rounded_total);
  EXPECT_EQ(config.smallest_fraction, *Decimal::from_text("0.005"));
  ASSERT_EQ(config.item_templates.size(), 2u);
  // Item tax template names keep their trailing blank, unlike the names of the profile's tax
  // templates.
  const auto& zero = config.item_templates.at("Zero ");
  ASSERT_EQ(zero.size(), 2u);
  EXPECT_EQ(zero.at("VAT - AF"), *Decimal::from_text("1.5"));
  EXPECT_EQ(zero.at("Extra"), Decimal(2));
  EXPECT_TRUE(config.item_templates.at("Other").empty());
}

// The currency section counts only for the profile's own currency, so the SAR section changes
// nothing, not even the smallest coin. Where it matches, its values win over the profile's:
// "0.010" replaces "0.005" and is shown as "0.01". A zero there means no smallest coin, with no
// return to the profile's value. Blank texts and zero fraction units count as absent.
TEST(ProfileLookups, CurrencyView) {
  struct Case {
    const char* what;
    const char* section;  // JSON
    types::CurrencyView want;
  };
  const Case cases[] = {
      {"no section", "null", {"OMR", std::nullopt, false, 3, "", std::nullopt, std::nullopt, "0.005", std::nullopt}},
      {"matching section", R"({"code":" OMR ","symbol":" ر.ع. ","symbol_on_right":1,"fraction":"Baisa",
                               "fraction_units":1000,"number_format":" #,###.### ","smallest_currency_fraction_value":"0.010",
                               "symbol_ar":" ر.ع "})",
       {"OMR", "ر.ع.", true, 3, "#,###.###", "Baisa", 1000, "0.01", "ر.ع"}},
      {"section without a code, blank texts", R"({"symbol":"  ","fraction":"","fraction_units":0,"symbol_ar":" "})",
       {"OMR", std::nullopt, false, 3, "", std::nullopt, std::nullopt, "0.005", std::nullopt}},
      {"other currency's section", R"({"code":"SAR","symbol":"SR","smallest_currency_fraction_value":"0.05"})",
       {"OMR", std::nullopt, false, 3, "", std::nullopt, std::nullopt, "0.005", std::nullopt}},
      {"zero smallest coin", R"({"code":"OMR","smallest_currency_fraction_value":0})",
       {"OMR", std::nullopt, false, 3, "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    Profile p = make([&](json::Value& v) {
      // The leading blank checks that the profile's currency is trimmed before it is matched and
      // shown.
      profile_of(v).set("currency", " OMR");
      v.set("currency", parsed(c.section));
    });
    EXPECT_EQ(p.currency_view(), c.want) << c.what;
  }
  Profile p = make([](json::Value& v) { v.set("currency", parsed(R"({"code":"OMR","symbol":"RO"})")); });
  // The precision passed in replaces the profile's 3, while the symbol still comes from the
  // section.
  auto same = p.currency_for("  OMR ", 2);
  EXPECT_EQ(same.symbol, "RO");
  EXPECT_EQ(same.precision, 2u);
  // For another currency only the trimmed code and the given precision are known.
  EXPECT_EQ(p.currency_for(" SAR ", 2), types::CurrencyView::code_only("SAR", 2));
}

// Modes of payment are matched exactly, with neither trimming nor case folding, and an unknown
// mode gives nullptr.
TEST(ProfileLookups, PaymentMethods) {
  Profile p = make();
  ASSERT_NE(p.payment_method("Card"), nullptr);
  EXPECT_EQ(p.payment_method("Card")->type, "Bank");
  EXPECT_EQ(p.payment_method("card"), nullptr);
  EXPECT_EQ(p.payment_method("Card "), nullptr);
  EXPECT_TRUE(p.is_cash("Cash"));
  EXPECT_FALSE(p.is_cash("cash"));
  EXPECT_FALSE(p.is_cash("Card"));
}

// A leading 00 is removed, as are blanks and hyphens, and one to four digits must remain: "1234"
// gives "+1234", but "0012345" leaves the five digits 12345 and is refused. Digits outside ASCII
// are refused too, and "000" leaves no usable code.
TEST(ProfileLookups, NormalizeDiallingCode) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"00968", "+968"}, {"+1", "+1"},     {"44", "+44"},         {"0012345", std::nullopt},
      {"000", std::nullopt}, {"", std::nullopt}, {"+ 9-6-8", "+968"}, {"٩٦٨", std::nullopt},
      {"1234", "+1234"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_dialling_code(in), want) << in;
}

TEST(ProfileLookups, PhoneCodes) {
  Profile p = make([](json::Value& v) {
    // The entry with the five-digit code is skipped without failing the list. Repeats are kept, so
    // OM appears twice, and both spellings of its code end up as "+968".
    v.set("phone_country_codes", parsed(R"([{"iso":" OM ","name":" Oman ","code":"00968"},
                                            {"iso":"XX","name":"Bad","code":"12345"},
                                            {"iso":"AE","name":"UAE","code":"+971"},
                                            {"iso":"OM","name":"Oman","code":"968"}])"));
  });
  auto codes = p.phone_country_codes();
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0], (types::PhoneCountryCode{"OM", "Oman", "+968"}));
  EXPECT_EQ(codes[1], (types::PhoneCountryCode{"AE", "UAE", "+971"}));
  EXPECT_EQ(codes[2], (types::PhoneCountryCode{"OM", "Oman", "+968"}));
  EXPECT_EQ(p.phone_country_code(), "+968");
  // A company code that can't be normalised gives an empty string rather than an error.
  Profile none = make([](json::Value& v) { v.find("company")->set("phone_country_code", "0"); });
  EXPECT_EQ(none.phone_country_code(), "");
}

TEST(ProfileLookups, CashDenominations) {
  Profile p = make([](json::Value& v) {
    // Only positive values of kind note or coin are kept; the kind is trimmed and its case
    // ignored. "20.00" equals 20 as a number, so it is a repeat, and the first label, "Twenty",
    // stays. A missing or blank label falls back to the value's text. The expected order is 20, 5,
    // 0.5, which differs from the input order.
    v.set("cash_denominations", parsed(R"([{"value":20,"label":"Twenty","kind":"note"},
                                           {"value":"0.5","kind":" Coin "},
                                           {"value":"20.00","label":"again","kind":"note"},
                                           {"value":5,"label":" ","kind":"NOTE"},
                                           {"value":-1,"kind":"coin"},
                                           {"value":10,"kind":"bill"},
                                           {"value":0,"kind":"coin"}])"));
  });
  using types::DenominationKind;
  auto d = p.cash_denominations();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (types::CashDenomination{"20", "Twenty", DenominationKind::Note}));
  EXPECT_EQ(d[1], (types::CashDenomination{"5", "5", DenominationKind::Note}));
  EXPECT_EQ(d[2], (types::CashDenomination{"0.5", "0.5", DenominationKind::Coin}));
}

TEST(ProfileLookups, SiteZoneAndToday) {
  tavelo_testing::FakeClock clock;  // 2026-01-05T07:08:09Z
  // Late evening in UTC, so the date depends on the zone: Muscat is four hours ahead, where it is
  // already 01:30 on the 6th.
  clock.set(*clock::parse_iso("2026-01-05T21:30:00.000Z"));
  Profile muscat = make([](json::Value& v) { v.set("site_timezone", " Asia/Muscat "); });
  EXPECT_EQ(muscat.site_timezone(), "Asia/Muscat");
  ASSERT_TRUE(muscat.time_zone());
  EXPECT_EQ(muscat.today(clock), "2026-01-06");
  // An unknown zone doesn't stop the Profile from being built; it reads as no zone, and today()
  // has to manage without one.
  Profile unknown = make([](json::Value& v) { v.set("site_timezone", "Asia/Nowhere"); });
  EXPECT_FALSE(unknown.site_timezone());
  EXPECT_EQ(unknown.today(clock), "2026-01-05");  // the machine's offset, 0 here
}

}  // namespace
}  // namespace pos_core::repo::profile
