/*
 * Drives pull_phase, apply_page and entity_not_offered against a scripted server and the fixture's
 * database, and checks what was sent, stored, logged and reported. The scripted answer looks the
 * asked entity up in a map of page handlers at call time, so a test can set or swap handlers
 * between two pulls; an entity without a handler gets an empty last page. Afterwards a test reads
 * the recorded requests, the sync_cursor rows and the sync status. Requests pile up over the pulls
 * of one test, so a count taken after a second pull includes the first one's.
 */
#include "pos_core/sync/pull.hpp"

#include <gtest/gtest.h>

#include <map>

#include "pos_core/sync/pin_seal.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::ScriptedTransport;
using tavelo_testing::SyncFixture;

using Page = std::function<ScriptedTransport::Answer(const json::Value& params)>;

json::Value page(std::string_view text) { return tavelo_testing::parsed(text); }

// The code is pasted into the JSON without escaping, so it must hold no quote or backslash.
std::string item_record(std::string_view code) {
  return R"({"item_code":")" + std::string(code) + R"(","item_name":"Tea","stock_uom":"Nos"})";
}

class PullPhase : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.start();
    f_.erp().respond("sync.pull_changes", [this](const json::Value& params) -> ScriptedTransport::Answer {
      const std::string entity = params.find("entity")->as_string();
      // The stored handler is called in place, not copied, so one that counts in a mutable capture
      // keeps its count from page to page.
      if (auto it = pages_.find(entity); it != pages_.end()) return it->second(params);
      return page(R"({"records":[],"has_more":false})");
    });
  }

  bool pull() { return pull_phase(f_.ctx(), f_.erp(), "DEV-1"); }

  // Gives the parameters of the entity's requests in the order they were sent, over every pull the
  // test has run so far.
  std::vector<json::Value> requests(std::string_view entity) {
    std::vector<json::Value> out;
    for (const auto& c : f_.erp().calls("sync.pull_changes"))
      if (c.params.find("entity")->as_string() == entity) out.push_back(c.params);
    return out;
  }

  // Answers "(none)" when no cursor is stored, which a test can tell from any cursor it uses. The
  // query itself must succeed, since its result is dereferenced unchecked.
  std::string cursor_of(std::string_view entity) {
    return f_.conn().query_text("SELECT cursor FROM sync_cursor WHERE doctype = ?1", entity)->value_or("(none)");
  }

  // Declared before f_ and so destroyed after it: the answer function that SetUp hands to the
  // fixture reads this map through `this`.
  std::map<std::string, Page> pages_;
  SyncFixture f_;
};

TEST_F(PullPhase, EveryEntityIsAskedFromItsCursor) {
  // Only "stock" has a stored cursor, so one run shows both starts: "stock" begins at s-9 and
  // "item" at null.
  ASSERT_TRUE(f_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('stock', 's-9')"));
  pages_["item"] = [](const json::Value& p) -> ScriptedTransport::Answer {
    if (p.find("cursor")->is_null())
      return page(R"({"records":[)" + item_record("TEA") + R"(],"next_cursor":"i-1","has_more":true})");
    return page(R"({"records":[)" + item_record("COFFEE") + R"(],"next_cursor":"i-2","has_more":false})");
  };
  EXPECT_FALSE(pull());
  const auto items = requests("item");
  ASSERT_EQ(items.size(), 2u);
  // The whole text is compared, so this also pins the member order and the absence of pin_seal
  // when no key is in force.
  EXPECT_EQ(json::to_string(items[0]), R"({"device_id":"DEV-1","entity":"item","cursor":null,"limit":500})");
  EXPECT_EQ(items[1].find("cursor")->as_string(), "i-1");
  EXPECT_EQ(cursor_of("item"), "i-2");
  EXPECT_EQ(requests("stock")[0].find("cursor")->as_string(), "s-9");
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM item"), 2);
  // A pull that ran to its end leaves the phase as it is; going back to Idle is not done by
  // pull_phase.
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::PullingChanges);
  EXPECT_EQ(f_.app().sync().times().progress, f_.clock().now());
  std::vector<std::string> order;
  for (const auto& c : f_.erp().calls("sync.pull_changes")) {
    const std::string e = c.params.find("entity")->as_string();
    // Neighbouring requests of one entity fold into one entry, so the two pages of "item" count
    // once, while an entity taken up again later would show twice and fail the comparison.
    if (order.empty() || order.back() != e) order.push_back(e);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"item", "item_price", "customer", "stock", "batch", "cashier",
                                             "item_group", "pricing_rule", "uom", "expense_category",
                                             "expense_supplier", "expense_booking"}));
  EXPECT_EQ(f_.conn().query_int64("SELECT COUNT(DISTINCT last_run_id) FROM sync_cursor")->value_or(0), 1)
      << "one run id for the whole phase";
}

// Both pages claim has_more, so the end must come from the cursor alone: "item" is given back the
// one it sent, "stock" gets none.
TEST_F(PullPhase, AnEntityEndsWhenItsCursorDoesNotMove) {
  ASSERT_TRUE(f_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'same')"));
  pages_["item"] = [](const json::Value&) { return page(R"({"records":[],"next_cursor":"same","has_more":true})"); };
  pages_["stock"] = [](const json::Value&) { return page(R"({"records":[],"has_more":true})"); };
  EXPECT_FALSE(pull());
  EXPECT_EQ(requests("item").size(), 1u) << "the same next_cursor as sent";
  EXPECT_EQ(requests("stock").size(), 1u) << "no next_cursor";
  EXPECT_EQ(cursor_of("stock"), "(none)") << "a page without a cursor keeps the stored one";
  EXPECT_EQ(cursor_of("item"), "same");
}

TEST_F(PullPhase, AtMostFourHundredRequestsPerEntity) {
  // Request k is answered with u-k, a cursor never seen before, so neither the cursor check nor
  // has_more can end the entity and only the request limit does. The 400th page is still applied,
  // which leaves u-400 stored for the next run.
  pages_["uom"] = [n = 0](const json::Value&) mutable {
    return page(R"({"records":[],"next_cursor":"u-)" + std::to_string(++n) + R"(","has_more":true})");
  };
  EXPECT_FALSE(pull());
  EXPECT_EQ(requests("uom").size(), 400u) << "the 401st is never sent";
  EXPECT_EQ(cursor_of("uom"), "u-400");
  EXPECT_EQ(requests("expense_category").size(), 1u) << "the pull goes on with the next entity";
}

// The two answers take the two different ways to "not offered": "batch" by its exception name with
// a message that says nothing, "uom" by the message of a server error, in capitals.
TEST_F(PullPhase, EntitiesTheServerDoesNotOffer) {
  tavelo_testing::LogCapture log(logging::Level::Info);
  pages_["batch"] = [](const json::Value&) -> ScriptedTransport::Answer {
    return std::unexpected(ErpError::rejected("whatever it says", "ValidationError", 417));
  };
  pages_["uom"] = [](const json::Value&) -> ScriptedTransport::Answer {
    return std::unexpected(ErpError::server(500, "UNKNOWN ENTITY uom"));
  };
  EXPECT_FALSE(pull());
  // Written by the on_unsupported step of "batch", which shows that the step ran and was committed
  // although the entity itself was skipped.
  EXPECT_EQ(f_.conn().query_text("SELECT value FROM settings WHERE key = 'batch_entity_supported'")->value_or(""), "0");
  const auto lines = log.matching("server does not offer this entity: ");
  // The lines come in registry order, "batch" before "uom", which the two index checks below rely
  // on.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("entity=\"batch\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("server error (500): UNKNOWN ENTITY uom"), std::string::npos) << lines[1];
}

// The answer would count as "not offered" for an optional entity, by message and by exception
// name, but "stock" is not optional. It is handled as any other call failure: Backoff, with the
// server's message as the last error. "batch" comes right after "stock" in the registry, so its
// missing request shows that the pull stopped there.
TEST_F(PullPhase, ARequiredEntityTheServerRefusesStopsThePull) {
  pages_["stock"] = [](const json::Value&) -> ScriptedTransport::Answer {
    return std::unexpected(ErpError::rejected("Unknown entity stock", "ValidationError", 417));
  };
  EXPECT_TRUE(pull());
  EXPECT_TRUE(requests("batch").empty());
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Backoff);
  EXPECT_EQ(f_.app().sync().snapshot().last_error, "Unknown entity stock");
}

// A timeout means the server was not reached, so the phase becomes Offline and not Backoff. "item"
// is the first entity, so nothing may be asked after it.
TEST_F(PullPhase, ACallFailureIsRecorded) {
  pages_["item"] = [](const json::Value&) -> ScriptedTransport::Answer {
    return std::unexpected(ErpError::timeout());
  };
  EXPECT_TRUE(pull());
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Offline);
  EXPECT_EQ(requests("item_price").size(), 0u);
}

// One malformed record used to stop the whole pull for ever: the same page
// was asked for every cycle and no later entity was pulled again. Now a
// refused page stops only its own entity, and the status names it until a
// later page of that entity applies.
TEST_F(PullPhase, ARefusedPageStopsOnlyItsOwnEntity) {
  ASSERT_TRUE(f_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'before')"));
  bool mended = false;
  // Captures `mended` by reference, so the same handler turns from a refused page to a good one
  // between two pulls.
  pages_["item"] = [&](const json::Value&) {
    if (mended) return page(R"({"records":[)" + item_record("TEA") + R"(],"next_cursor":"after"})");
    // The good record stands before the malformed one on purpose: if records were saved one by
    // one, TEA would remain in the table.
    return page(R"({"records":[)" + item_record("TEA") + R"(,{"item_code":""}],"next_cursor":"after"})");
  };
  tavelo_testing::LogCapture log(logging::Level::Warn);
  EXPECT_FALSE(pull()) << "the pull went through the other entities";
  EXPECT_EQ(cursor_of("item"), "before");
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM item"), 0) << "the first record of the page is rolled back too";
  EXPECT_EQ(requests("item_price").size(), 1u) << "the entities after it are pulled on";
  EXPECT_EQ(requests("expense_category").size(), 1u);
  const auto status = f_.app().sync().snapshot();
  ASSERT_TRUE(status.last_error);
  EXPECT_TRUE(status.last_error->starts_with("Could not apply item changes: ")) << *status.last_error;
  // The refusal is kept apart from last_error but with the same text, and it must outlive the
  // later entities whose pages did apply.
  EXPECT_EQ(f_.app().sync().pull_refusal(), status.last_error);
  EXPECT_TRUE(log.contains("pulled page refused: Could not apply item changes: "));

  // The cursor did not move, so the second run sends "before" again; the count of two is one
  // request from each run.
  EXPECT_FALSE(pull());
  EXPECT_EQ(requests("item").size(), 2u) << "the refused page is asked for again";
  EXPECT_TRUE(f_.app().sync().pull_refusal()) << "still refused";
  mended = true;
  EXPECT_FALSE(pull());
  EXPECT_EQ(cursor_of("item"), "after");
  EXPECT_EQ(f_.app().sync().pull_refusal(), std::nullopt) << "a later page applied";
}

// A cursor that goes back and forth (c2, c1, c2, ...) used to be followed
// 400 times every cycle without a word.
TEST_F(PullPhase, ACursorThatComesBackEndsTheEntityForTheCycle) {
  pages_["uom"] = [](const json::Value& p) {
    const json::Value* c = p.find("cursor");
    // The first request carries null, so is_string must be checked before the text is read. Every
    // answer says has_more, which leaves the memory of sent cursors as the only thing that ends
    // this entity before the request limit.
    const bool at_c2 = c && c->is_string() && c->as_string() == "c2";
    return page(std::string(R"({"records":[],"has_more":true,"next_cursor":")") + (at_c2 ? "c1" : "c2") + "\"}");
  };
  tavelo_testing::LogCapture log(logging::Level::Warn);
  EXPECT_FALSE(pull());
  EXPECT_EQ(requests("uom").size(), 3u) << "null -> c2, c2 -> c1, c1 -> c2 (seen): stop";
  EXPECT_EQ(requests("expense_category").size(), 1u) << "the pull goes on with the next entity";
  const auto lines = log.matching("pull cursor came back to an earlier one");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("entity=\"uom\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("cursor=\"c2\""), std::string::npos) << lines[0];
}

// Each page is committed with its cursor before the next request goes out. The 502 on the second
// request therefore stops the phase but leaves TEA and p1 in place, and the next run can go on
// from p1.
TEST_F(PullPhase, AnEntityFailingOnALaterPageKeepsTheEarlierPages) {
  pages_["item"] = [](const json::Value& p) -> ScriptedTransport::Answer {
    if (p.find("cursor")->is_null())
      return page(R"({"records":[)" + item_record("TEA") + R"(],"next_cursor":"p1","has_more":true})");
    return std::unexpected(ErpError::server(502, "bad gateway"));
  };
  EXPECT_TRUE(pull());
  EXPECT_EQ(cursor_of("item"), "p1");
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM item"), 1);
}

// Walks through the conditions one at a time: the hook must hold a key, a seal key must be stored,
// and the stored text must be readable as a key. The flag is sent only when all three are met.
TEST_F(PullPhase, TheSealFlagNeedsAKeyInForceAndAStoredKey) {
  auto pins = std::make_shared<tavelo_testing::FakePinKeys>();
  f_.hooks.pins = pins;
  // Runs a whole pull and looks at the first request of that pull alone. With no handlers set a
  // pull sends 12 requests, one per entity, so the second check reads calls[12].
  auto flags = [&] {
    f_.erp().calls();
    const auto before = f_.erp().count("sync.pull_changes");
    pull();
    const auto calls = f_.erp().calls("sync.pull_changes");
    return calls[before].params.find("pin_seal") != nullptr;
  };
  EXPECT_FALSE(flags()) << "no key in force";
  pins->set_holds(true);
  EXPECT_FALSE(flags()) << "no stored seal key";
  ASSERT_TRUE(f_.base().secrets().set("pin_seal_key", "garbage"));
  EXPECT_FALSE(flags()) << "a stored text that is not a key";
  ASSERT_TRUE(f_.base().secrets().set("pin_seal_key", "key-1"));
  EXPECT_TRUE(flags());
  EXPECT_EQ(f_.erp().calls("sync.pull_changes").back().params.find("pin_seal")->as_u64(), 1u);
}

// The role "terminal" is what makes this a paired till. The key arrives on the very first page,
// and the order is checked from both sides: the page is applied with the new key, and only later
// requests carry the flag.
TEST_F(PullPhase, APairedTillAdoptsItsMastersKeyBeforeThePage) {
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  auto pins = std::make_shared<tavelo_testing::FakePinKeys>();
  pins->set_holds(true);
  // The fake keeps an adopted key in the application's own secrets, where the next request looks
  // for it; without this the flag would not appear on "item_price".
  pins->store = f_.app().deps().secrets;
  f_.hooks.pins = pins;
  pages_["item"] = [](const json::Value&) { return page(R"({"records":[],"pin_seal_key":"key-master"})"); };
  EXPECT_FALSE(pull());
  EXPECT_EQ(pins->kept(), (std::vector<std::string>{"key-master"}));
  ASSERT_FALSE(pins->keys_given().empty());
  EXPECT_EQ(pins->keys_given()[0], "key-master") << "the page that brought the key is applied with it";
  EXPECT_EQ(requests("item")[0].find("pin_seal"), nullptr);
  EXPECT_NE(requests("item_price")[0].find("pin_seal"), nullptr) << "the very next request says it holds a key";
}

TEST_F(PullPhase, OnlyAPairedTillKeepsAPulledKey) {
  tavelo_testing::LogCapture log(logging::Level::Warn);
  auto pins = std::make_shared<tavelo_testing::FakePinKeys>();
  f_.hooks.pins = pins;
  pages_["item"] = [](const json::Value&) { return page(R"({"records":[],"pin_seal_key":"key-master"})"); };
  EXPECT_FALSE(pull());
  EXPECT_TRUE(pins->kept().empty()) << "a stand-alone till ignores it";
  // The role is changed between two pulls of the same application, so the second pull must see the
  // profile as stored now.
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  pages_["item"] = [](const json::Value&) {
    return page(R"({"records":[)" + item_record("TEA") + R"(],"pin_seal_key":"not-a-key"})");
  };
  EXPECT_FALSE(pull()) << "a key that cannot be kept does not stop the pull";
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM item"), 1);
  // The capture spans both pulls, so a single line also shows that the stand-alone till did not
  // try to keep its key.
  const auto lines = log.matching("could not keep the branch master's PIN key: the server's PIN key is not a key");
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(PullPhase, TheOutletHubKeepsRelayedPagesForItsTills) {
  auto branch = std::make_shared<tavelo_testing::FakeBranchStore>();
  // The branch store is given in both pulls, so the role alone decides whether a page is relayed.
  f_.hooks.branch = branch;
  pages_["item"] = [](const json::Value&) { return page(R"({"records":[)" + item_record("TEA") + R"(]})"); };
  EXPECT_FALSE(pull());
  EXPECT_TRUE(branch->calls().empty()) << "a stand-alone till relays nothing";
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET role = 'hub'"));
  EXPECT_FALSE(pull());
  ASSERT_FALSE(branch->calls().empty());
  // The text names the entity and the number of records of the relayed page.
  EXPECT_EQ(branch->calls()[0], "relay item 1");
}

// A reset of the pull while a page of "item" is on its way: the till made
// the hub (every cursor forgotten, the relay log emptied, the role hub) or
// this entity's cursor forgotten; the page was asked from a stored cursor or
// from none (the cursor the reset leaves is then the one it was asked with).
struct ResetCase {
  // Also the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  bool every_entity;
  std::optional<std::string> stored;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes.
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

// PullPhase already is a ::testing::Test, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class PullReset : public PullPhase, public ::testing::WithParamInterface<ResetCase> {};

// In the cases that start from none, the cursor is null before and after the reset. A comparison
// of cursors would let the late page through, so the mark has to count resets as well.
TEST_P(PullReset, APageAskedBeforeAResetIsNotAppliedAfterIt) {
  const ResetCase& c = GetParam();
  auto branch = std::make_shared<tavelo_testing::FakeBranchStore>();
  f_.hooks.branch = branch;
  if (c.stored) {
    ASSERT_TRUE(f_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', ?1)", *c.stored));
  }
  // `c` is captured by value because the handler is kept in pages_, while `n` tells the first
  // request from the repeated one.
  pages_["item"] = [this, c, n = 0](const json::Value& p) mutable -> ScriptedTransport::Answer {
    if (++n == 1) {
      // The reset lands while the server answers the first request.
      auto reset = f_.app().with_db([&](db::Connection& conn) -> Result<void> {
        auto tx = TRY(db::Tx::begin(conn));
        if (c.every_entity) {
          TRY(conn.execute("UPDATE device_profile SET role = 'hub'"));
          TRY(repo::outbox::clear_cursors(conn));
        } else {
          TRY(repo::outbox::forget_cursor(conn, "item"));
        }
        return tx.commit();
      });
      EXPECT_TRUE(reset) << reset.error().message;
      // The late page is well formed and would apply if nothing had happened, so only the check of
      // the mark can keep it out.
      return page(R"({"records":[)" + item_record("LATE") + R"(],"next_cursor":"i-late","has_more":false})");
    }
    // Holds for the cases that began at i-5 too: the repeated request must read the stored cursor
    // afresh and not reuse the one sent before.
    EXPECT_TRUE(p.find("cursor")->is_null()) << json::to_string(p);
    return page(R"({"records":[)" + item_record("TEA") + "," + item_record("COFFEE") +
                R"(],"next_cursor":"i-2","has_more":false})");
  };
  EXPECT_FALSE(pull());
  const auto items = requests("item");
  ASSERT_EQ(items.size(), 2u) << "asked again from where the reset left it";
  EXPECT_EQ(cursor_of("item"), "i-2");
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM item WHERE item_code = 'LATE'"), 0);
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM item WHERE item_code IN ('TEA', 'COFFEE')"), 2);
  // Only the full switch makes this till the hub; in the other cases the role is unchanged and no
  // relay is expected.
  if (c.every_entity) {
    const auto calls = branch->calls();
    ASSERT_FALSE(calls.empty());
    // If LATE had been relayed as well, the first call would read "relay item 1".
    EXPECT_EQ(calls[0], "relay item 2") << "the whole page relayed, and only it";
  }
}

INSTANTIATE_TEST_SUITE_P(Resets, PullReset,
                         ::testing::Values(ResetCase{"SwitchFromACursor", true, "i-5"},
                                           ResetCase{"SwitchFromNone", true, std::nullopt},
                                           ResetCase{"EntityFromACursor", false, "i-5"},
                                           ResetCase{"EntityFromNone", false, std::nullopt}),
                         [](const ::testing::TestParamInfo<ResetCase>& i) { return std::string(i.param.name); });

// Calls apply_page directly, without the phase around it, to check the mark under three
// conditions: another reset count, the right mark, and the right mark used a second time.
TEST_F(PullPhase, APageAppliesUnderTheMarkItWasAskedWith) {
  ASSERT_TRUE(f_.conn().execute("INSERT INTO sync_cursor (doctype, cursor) VALUES ('item', 'i-1')"));
  auto mark = f_.app().with_db([](db::Connection& c) { return repo::outbox::pull_mark(c, "item"); });
  ASSERT_TRUE(mark);
  auto page_of = erp::wire::PullPage{};
  page_of.records.push_back(page(item_record("TEA")));
  page_of.next_cursor = "i-2";
  auto apply = [&](const repo::outbox::PullMark& asked) {
    return f_.app().with_db([&](db::Connection& c) {
      extension::PullCtx base;
      base.now = f_.clock().now();
      return apply_page(c, f_.app().registry(), "item", page_of, base, "run", nullptr, asked);
    });
  };
  auto stale = *mark;
  // Only the reset count differs; the cursor in the mark still equals the stored i-1.
  stale.resets += 1;
  auto refused = apply(stale);
  // A stale mark is a success without a value, not an error, so the caller can tell "ask again"
  // from "could not apply".
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_FALSE(refused->has_value());
  EXPECT_EQ(cursor_of("item"), "i-1");
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM item"), 0);
  auto applied = apply(*mark);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(applied->value_or(0), 1u);
  EXPECT_EQ(cursor_of("item"), "i-2");
  // The first apply moved the cursor from i-1 to i-2, so the old mark no longer matches and the
  // same page cannot be applied twice.
  auto again = apply(*mark);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_value()) << "the cursor it saved is another mark";
}

// The message is searched in any letter case, but only for server errors and rejections: the same
// words in a not-found or an unreadable answer do not count. The exception name of a rejection
// must match exactly, so "validationerror" is not enough.
TEST(PullEntityOffered, WhichFailuresMeanNotOffered) {
  EXPECT_TRUE(entity_not_offered(ErpError::server(500, "Unsupported Entity: x")));
  EXPECT_TRUE(entity_not_offered(ErpError::rejected("nope", "ValidationError", 417)));
  EXPECT_TRUE(entity_not_offered(ErpError::rejected("unknown entity x", "OtherError", 417)));
  EXPECT_FALSE(entity_not_offered(ErpError::rejected("nope", "validationerror", 417)));
  EXPECT_FALSE(entity_not_offered(ErpError::not_found("unknown entity")));
  EXPECT_FALSE(entity_not_offered(ErpError::timeout()));
  EXPECT_FALSE(entity_not_offered(ErpError::bad_response("unknown entity")));
}

}  // namespace
}  // namespace pos_core::sync
