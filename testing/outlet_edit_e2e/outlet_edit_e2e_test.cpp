// Outlet edits end to end: restaurant tills (processes of their own, killed
// with SIGKILL at chosen points, or in this process) make their edits as the
// editor's save commands do and sync them with the in-memory ERP site over
// loopback HTTPS (its certificate pinned).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <set>

#include <fmt/format.h>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/json/canonical.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/outlet_edit_till.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

// Three kinds of check share one picture of a till and its site: a scenario with tills run as
// child processes, which can die mid-work, and fixture tests with a till in this process. Both run
// edits through the till's outbox to a fake site and then read the till's database file directly,
// so what is checked is what was stored. The database folder carries state from one child process
// to the next. Most scenarios end in the same comparison of the till's masters with the site's
// records, which holds only once the edits are sent or dismissed and the site's copies pulled.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace json = pos_core::json;
namespace oe = restaurant_core::outlet_edit;
using pos_core::db::Connection;
using restaurant_testing::OutletEditTill;
using tavelo_testing::FakeErp;
using tavelo_testing::FakeErpServer;
using tavelo_testing::parsed;

constexpr std::string_view kDb = "tavelo-restaurant.db";

// The fake site with the records the tills start from.
struct Site {
  // With no arguments the site makes itself a new certificate. Passing the certificate and port of
  // an earlier site brings up one that a till still reaches with the same URL and pinned
  // fingerprint.
  explicit Site(std::optional<tavelo_testing::TestCert> cert = std::nullopt, std::uint16_t port = 0)
      : server(options(std::move(cert), port)), erp(server) {
    for (auto& [entity, records] : restaurant_testing::edit_site_records()) erp.set_records(entity, records);
    erp.set_channel_lists({{"dine_in", "Dine In"}, {"takeaway", "Takeaway"}, {"delivery", "Delivery"}});
  }
  static FakeErpServer::Options options(std::optional<tavelo_testing::TestCert> cert, std::uint16_t port) {
    FakeErpServer::Options o;
    o.cert = cert ? std::move(*cert) : tavelo_testing::make_test_cert("localhost");
    o.port = port;
    return o;
  }
  // Declared before erp, which is constructed from it: members are built in declaration order and
  // destroyed in reverse, so the server must come first.
  FakeErpServer server;
  FakeErp erp;
};

// ---- the till process ----

struct Child {
  // Stays at -1 when no process was started, so callers test for a value above 0 before they wait
  // for the child or signal it.
  pid_t pid = -1;
  int out = -1;  // its standard output
};

// Starts the till program with its standard output on a pipe whose read end is kept in the result.
// The child must then go to wait_till once, which reaps it and closes that end.
Child spawn_till(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {TAVELO_OUTLET_EDIT_TILL};
  args.insert(args.end(), extra.begin(), extra.end());
  // These pointers lead into the strings of args, so args must not change between this loop and
  // the spawn. The null at the end marks where the list stops.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // The child has no use for the read end; with it closed there, the parent holds the only reader.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  Child c;
  // posix_spawn returns an error number and does not promise what it leaves in pid after a
  // failure, so pid is put back to -1. The child gets this process's environment.
  if (posix_spawn(&c.pid, TAVELO_OUTLET_EDIT_TILL, &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end: while it stays open, a read in read_until
  // would block after the child's death instead of reporting end of file.
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// Reads the child's output until a line equal to `line` (at most 64 KiB); whether it came.
bool read_until(const Child& c, std::string_view line, std::string& seen) {
  char buf[512];
  while (seen.size() < 65536) {
    // Only a whole line counts, either after a newline or at the very start: "holding\n" matches,
    // "still holding\n" does not. The check runs before each read, so text already in `seen` is
    // considered first.
    if (seen.find("\n" + std::string(line) + "\n") != std::string::npos ||
        seen.starts_with(std::string(line) + "\n"))
      return true;
    const ssize_t n = read(c.out, buf, sizeof buf);
    // End of file means that the child closed its output, usually by ending, before the line came.
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

// Waits at most `within` for the child; its wait status, or none (then it is killed).
std::optional<int> wait_till(const Child& c, std::chrono::seconds within) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile. The
  // child's pid must be a real one, since waitpid and kill read -1 as a whole group of processes.
  const auto until = std::chrono::steady_clock::now() + within;
  std::optional<int> out;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // WNOHANG makes this a poll: it gives 0 while the child still runs, and the loop then sleeps
    // 10 ms before asking again.
    const pid_t r = waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) {
      out = status;
      break;
    }
    if (r < 0) break;
    usleep(10'000);
  }
  if (!out) {
    kill(c.pid, SIGKILL);
    // The second wait blocks until the killed child is reaped, so no zombie is left and its
    // database files are no longer in use when the caller goes on.
    waitpid(c.pid, nullptr, 0);
  }
  close(c.out);
  return out;
}

// Gives the exit code only for a normal exit. A failed start, a timeout and a death by signal all
// give -1, so none of them can pass for an expected 0 or 1.
int run_till(const std::vector<std::string>& args, std::chrono::seconds within = 120s) {
  const Child c = spawn_till(args);
  if (c.pid <= 0) return -1;
  const auto status = wait_till(c, within);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// ---- what the till holds ----

std::int64_t count(Connection& conn, const std::string& sql) { return conn.query_int64(sql)->value_or(-1); }

// Maps each record's name to its canonical JSON text. Neither the row order nor the order of
// fields within a record then affects a comparison with site_masters.
std::map<std::string, std::string> local_masters(Connection& conn, std::string_view entity) {
  std::map<std::string, std::string> out;
  auto st = conn.prepare("SELECT name, record_json FROM rest_master WHERE entity = ?1");
  EXPECT_TRUE(st);
  EXPECT_TRUE(st->bind(1, entity));
  while (*st->step()) out[st->text(0)] = pos_core::json::canonical::to_string(parsed(st->text(1)));
  return out;
}

// Keys in byte order on both sides: records compare field by field.
std::map<std::string, std::string> site_masters(const FakeErp& erp, const std::string& entity) {
  std::map<std::string, std::string> out;
  for (const auto& [name, record] : erp.site_records(entity)) out[name] = pos_core::json::canonical::to_string(record);
  return out;
}

// A missing field and a null both read as empty, a string comes without its quotes and other
// values as their JSON text, so the number 1 and the string "1" compare equal.
std::string text_of(const json::Value* v) {
  if (!v || v->is_null()) return "";
  return v->is_string() ? v->as_string() : json::to_string(*v);
}

// The till's masters equal the site's records field by field: every pulled
// restaurant master as the site has it, the catalogue's items and plain
// prices as the site's, and nothing provisional left.
void expect_masters_match_the_site(Connection& conn, const FakeErp& erp) {
  // Whole maps are compared, so a record that only one side has fails as surely as one that
  // differs.
  for (const char* entity : {"restaurant_table", "service_provider", "channel_price", "modifier_group", "item_modifier"})
    EXPECT_EQ(local_masters(conn, entity), site_masters(erp, entity)) << entity;
  for (const auto& [code, item] : erp.site_records("item")) {
    SCOPED_TRACE(code);
    // Items sit in columns rather than as stored JSON, so both sides are flattened to one text
    // such as "Tea|Drinks|Nos|0". On the site's side anything but 1 in `disabled`, a missing field
    // included, becomes 0.
    auto row = conn.query_text("SELECT item_name || '|' || COALESCE(item_group, '') || '|' || stock_uom || '|' || "
                               "disabled FROM item WHERE item_code = ?1",
                               code);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value_or("(none)"), text_of(item.find("item_name")) + "|" + text_of(item.find("item_group")) + "|" +
                                           text_of(item.find("stock_uom")) + "|" +
                                           (text_of(item.find("disabled")) == "1" ? "1" : "0"));
  }
  std::map<std::string, std::string> site_prices, local_prices;
  for (const auto& [name, p] : erp.site_records("item_price")) {
    // The site gives a rate as a decimal and the till stores whole minor units, so the rate is
    // converted with two places: 12.00 for TEA becomes "TEA=1200" on both sides.
    auto minor = pos_core::Decimal::from_text(text_of(p.find("price_list_rate")));
    ASSERT_TRUE(minor);
    site_prices[name] = text_of(p.find("item_code")) + "=" + std::to_string(*minor->to_minor_units(2));
  }
  auto st = conn.prepare("SELECT name, item_code, price_list_rate_minor FROM item_price");
  ASSERT_TRUE(st);
  while (*st->step()) local_prices[st->text(0)] = st->text(1) + "=" + st->text(2);
  EXPECT_EQ(local_prices, site_prices);
  // Rows the till names itself start with LOCAL-, as in LOCAL-TEA-Delivery. Once the site's own
  // rows are pulled none may remain, or the same price or record would be held twice.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM rest_master WHERE name LIKE 'LOCAL-%'"), 0);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM item_price WHERE name LIKE 'LOCAL-%'"), 0);
  // The bookkeeping of unfinished edits must be gone too. group_concat over no rows gives null,
  // which value_or turns into the empty text expected here; a provider_pending key may stay as
  // long as its value is null.
  EXPECT_EQ(conn.query_text("SELECT group_concat(key, ' ') FROM rest_meta WHERE key LIKE 'provisional:%' OR key "
                            "LIKE 'site_copy:%' OR (key LIKE 'provider_pending:%' AND value IS NOT NULL)")
                ->value_or(""),
            "");
  // Groups the tables by label and counts the labels that occur more than once, which catches one
  // table kept under two names, something the check on LOCAL- names alone would not see.
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM (SELECT json_extract(record_json, '$.table_label') AS label FROM "
                        "rest_master WHERE entity = 'restaurant_table' GROUP BY label HAVING COUNT(*) > 1)"),
            0)
      << "no table twice";
}

// The outbox's events in the order made.
std::vector<std::string> made_in_order(Connection& conn) {
  // sequence_no is the order in which the till stored its edits, and the site's accepted list is
  // compared with it.
  std::vector<std::string> out;
  auto st = conn.prepare("SELECT event_id FROM sync_outbox ORDER BY sequence_no");
  EXPECT_TRUE(st);
  while (*st->step()) out.push_back(st->text(0));
  return out;
}

// The edits are made while the site is down, by a till killed between two
// of them; the site comes up and keeps the first batch, and the till dies
// before it records the answer; restarted, it sends the batch again (each a
// "duplicate" that applies nothing), and its masters end as the site's.
TEST(OutletEditSync, EditsMadeWhileTheSiteIsDownReachItOnceInOrder) {
  tavelo_testing::TempDir dir;
  const std::string folder = dir.path().string();
  ASSERT_EQ(run_till({"--dir", folder, "--seed"}), 0);
  std::optional<Site> site(std::in_place);
  // Copied out now because site.reset() destroys the server, while the later tills and the second
  // site still need the same certificate, port, URL and fingerprint.
  const auto cert = site->server.cert();
  const auto port = site->server.port();
  const std::string url = site->server.url();
  const std::string fp = site->server.fingerprint();
  const std::vector<std::string> at_site = {"--dir", folder, "--server", url, "--fingerprint", fp};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = at_site;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(run_till(with({"--sync", "3"})), 0) << "the first pull";
  site.reset();  // down: nothing listens on the port

  const auto sequence = restaurant_testing::edit_sequence();
  std::string first_part, second_part;
  // Each name gets a trailing comma, so the two parts can be joined as they are: edits a to e give
  // "a,b,c," and "d,e,".
  for (std::size_t i = 0; i < sequence.size(); ++i) (i < 3 ? first_part : second_part) += sequence[i] + ",";
  {
    // This till is told to make all the edits but to stop after the third, so the kill falls
    // between two saves and the later edits are left for the next process.
    const Child c = spawn_till(with({"--edits", first_part + second_part, "--hold-after", sequence[2]}));
    ASSERT_GT(c.pid, 0);
    std::string seen;
    // Waiting for the line makes sure the third edit is saved before the kill; killing on a timer
    // could strike earlier and change the count checked below.
    ASSERT_TRUE(read_until(c, "holding", seen)) << seen;
    kill(c.pid, SIGKILL);
    const auto status = wait_till(c, 30s);
    // A death by signal is required here, since a till that had ended by itself would mean the
    // kill came too late to test anything.
    ASSERT_TRUE(status && WIFSIGNALED(*status));
  }
  {
    auto conn = pos_core::db::open_file(dir.path() / kDb);
    ASSERT_TRUE(conn);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sync_outbox"), 3) << "the three saved edits, nothing half-saved";
  }
  ASSERT_EQ(run_till(with({"--edits", second_part, "--sync", "1"})), 1) << "saved; the site cannot be reached";

  // This site starts again from the original records. That loses nothing, because no edit had
  // reached the first one, which was down before the first edit was made.
  site.emplace(cert, port);
  site->erp.set_notes(std::string(oe::kProviderType), "Swift", {"Commission applies from next month"});
  std::atomic<pid_t> victim{0};
  site->erp.on_push([&](std::size_t index) {
    if (index == 0) kill(victim.load(), SIGKILL);
  });
  {
    const Child c = spawn_till(with({"--sync", "3"}));
    victim = c.pid;
    ASSERT_GT(c.pid, 0);
    const auto status = wait_till(c, 120s);
    ASSERT_TRUE(status && WIFSIGNALED(*status));
  }
  // The first batch holds each record's first edit: a record's later edits wait for it.
  const std::size_t kept = site->erp.accepted().size();
  ASSERT_GT(kept, 0u) << "the site kept the batch";
  // The kill belongs to the run above only; the next till has to live long enough to record the
  // site's answers.
  site->erp.on_push(nullptr);
  // Several sync rounds are allowed because a record's later edit waits until its earlier one is
  // done, and T-T1-1 alone has three edits.
  ASSERT_EQ(run_till(with({"--sync", "5"})), 0);

  auto conn = pos_core::db::open_file(dir.path() / kDb);
  ASSERT_TRUE(conn);
  const auto accepted = site->erp.accepted();
  std::vector<std::string> order;
  for (const auto& e : accepted) order.push_back(e.event_id);
  // Equal lists prove three things at once: no edit was lost, none was applied twice and none
  // overtook another.
  EXPECT_EQ(order, made_in_order(*conn)) << "each applied once, in the order made";
  EXPECT_EQ(accepted.size(), sequence.size());
  // If the site had kept, say, 5 events, those 5 must come back as duplicates while the accepted
  // list still ends at the length of the sequence: sending again adds to the one count and not to
  // the other.
  EXPECT_EQ(site->erp.duplicates(), kept) << "the kept batch came again and applied nothing";
  EXPECT_EQ(site->erp.out_of_order(), 0u);
  const std::pair<std::string_view, std::string> docs[] = {
      {oe::kTableType, "T-T1-1"}, {oe::kTableType, "T-T1-2"}, {oe::kTableType, "G1"},
      {oe::kItemType, "M-T1-1"},  {oe::kProviderType, "Swift"}};
  // Matched by position with docs above. The counts add up to 7, so together with the check on the
  // accepted total they leave no room for an edit of some other record.
  const std::size_t events[] = {3, 1, 1, 1, 1};
  for (std::size_t i = 0; i < std::size(docs); ++i)
    EXPECT_EQ(site->erp.applied(std::string(docs[i].first), docs[i].second), events[i]) << docs[i].second;
  auto table = site->erp.site_record("restaurant_table", "T-T1-1");
  ASSERT_TRUE(table);
  EXPECT_EQ(text_of(table->find("table_label")), "Patio 1") << "the last change applied last";
  auto group = site->erp.site_record("modifier_group", "SIZE-M-T1-1");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->find("options")->as_array().size(), 2u);
  std::size_t channel = 0;
  for (const auto& [name, row] : site->erp.site_records("channel_price"))
    channel += text_of(row.find("item_code")) == "M-T1-1";
  EXPECT_EQ(channel, 3u) << "the three channel prices";
  expect_masters_match_the_site(*conn, site->erp);
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sync_outbox WHERE state <> 'done'"), 0);
  // The batch with the provider's edit may reach the site twice, so an array with a single entry
  // shows that the repeated answer did not store the note again.
  EXPECT_EQ(conn->query_text("SELECT value FROM rest_meta WHERE key = 'outlet_edit_notes'")->value_or(""),
            R"(["Commission applies from next month"])")
      << "the site's note on the provider, kept once";
}

// ---- in this process ----

class OutletEditInProcess : public ::testing::Test {
 protected:
  // The order matters: the folder is seeded before the till opens it, the first sync brings in the
  // site's records, and the manager's session is unlocked before a test saves anything. The checks
  // are EXPECT because gtest's ASSERT macros return from the function, which a constructor does
  // not allow.
  OutletEditInProcess() {
    OutletEditTill::seed(dir_.path());
    till_.emplace(dir_.path(), site_.server.url(), site_.server.fingerprint());
    EXPECT_TRUE(till_->sync());
    till_->app().refresh_session();
    EXPECT_TRUE(till_->app().unlock("mgr@outlet.test", "2468"));
  }
  OutletEditTill& till() { return *till_; }
  // Opens a connection of its own to the till's file at first use and keeps it, so the tests see
  // what the till has committed and not what it may hold in memory.
  Connection& conn() {
    if (!conn_) conn_.emplace(*pos_core::db::open_file(dir_.path() / kDb));
    return *conn_;
  }
  // Joins state and error code, as in "blocked/validation". A row without an error reads
  // "pending/" or "done/", and an unknown event "(none)".
  std::string state_of(const std::string& event_id) {
    return conn().query_text("SELECT state || '/' || COALESCE(last_error_code, '') FROM sync_outbox WHERE event_id = ?1",
                             event_id)
        ->value_or("(none)");
  }
  // Names the edit just made only if it is asked right after the save, before another edit joins
  // the outbox.
  std::string last_event() {
    return conn().query_text("SELECT event_id FROM sync_outbox ORDER BY sequence_no DESC LIMIT 1")->value_or("");
  }
  // Everything the till holds of item TEA.
  std::string tea() {
    // Builds one line per query, with "-" where nothing is found, so two snapshots can be compared
    // as plain text. The inner ORDER BY clauses keep the joined rows in a fixed order, and the
    // last line covers the bookkeeping keys, so an edit that was only partly undone still shows.
    std::string out;
    for (const char* sql :
         {"SELECT item_name || '|' || disabled FROM item WHERE item_code = 'TEA'",
          "SELECT group_concat(name || '=' || price_list_rate_minor, ' ') FROM (SELECT * FROM item_price "
          "WHERE item_code = 'TEA' ORDER BY name)",
          "SELECT group_concat(name || '=' || record_json, ' ') FROM (SELECT * FROM rest_master WHERE "
          "(entity = 'channel_price' AND json_extract(record_json, '$.item_code') = 'TEA') OR "
          "(entity = 'modifier_group' AND name = 'SIZE-TEA') OR "
          "(entity = 'item_modifier' AND json_extract(record_json, '$.item_code') = 'TEA') ORDER BY entity, name)",
          "SELECT group_concat(key, ' ') FROM rest_meta WHERE key IN ('provisional:TEA', "
          "'site_copy:Tavelo Menu Item:TEA')"}) {
      auto t = conn().query_text(sql);
      out += (t && *t ? **t : std::string("-")) + "\n";
    }
    return out;
  }
  // Only the name and one price vary. save_tea("Royal Tea", "12.00") sets 12.00 as the default
  // price, the dine-in price and the Regular size, while delivery stays 14.00 and Large 20.00. It
  // returns the id of the event it stored.
  std::string save_tea(std::string_view name, std::string_view price) {
    std::vector<restaurant_core::sizes::SizeInput> sizes(2);
    sizes[0].name = "Regular";
    sizes[0].price = std::string(price);
    sizes[0].is_default = true;
    sizes[1].name = "Large";
    sizes[1].price = "20.00";
    till().save_item(parsed(fmt::format(R"({{"local_id":"TEA","item_name":"{}","item_group":"Drinks","uom":"Nos",)"
                                        R"("prices":{{"default":"{}","dine_in":"{}","delivery":"14.00"}}}})",
                                        name, price, price)),
                     sizes);
    return last_event();
  }

  // The folder is declared first so that it is destroyed last, after the connection and the till
  // that have files open in it. The till is optional because it can be built only once the folder
  // is seeded.
  tavelo_testing::TempDir dir_;
  Site site_;
  std::optional<OutletEditTill> till_;
  std::optional<Connection> conn_;
};

// The site refuses the item's edit: the refused-changes view names it with
// the site's text, a later edit of the item waits behind it (unsent) while other
// edits go on, the till keeps the whole edit; dismissing it gives the site's
// item back whole and takes only that item's held edits with it.
TEST_F(OutletEditInProcess, ARefusedItemEditHoldsOnlyItsOwnLaterEditsAndItsDismissalRestoresTheSitesItem) {
  // Taken before any edit, as the state that the dismissal has to bring back.
  const std::string site_tea = tea();
  site_.erp.refuse_document(std::string(oe::kItemType), "TEA", "Tea cannot cost less than its cost price");
  const std::string refused = save_tea("Royal Tea", "12.00");
  // A table edit is placed between the two edits of TEA, so its arrival at the site shows that the
  // refusal holds up one item and not the whole queue.
  till().save_table(parsed(R"({"name":"G2","table_label":"G2","floor":"Ground","seats":3})"));
  const std::string other = last_event();
  const std::string held = save_tea("Royal Tea 2", "13.00");
  // Taken after the second save, so it is the later, still unsent edit that has to survive the
  // sync and its pull.
  const std::string edited = tea();
  till().sync(2);

  EXPECT_EQ(state_of(refused), "blocked/validation");
  EXPECT_EQ(state_of(held), "pending/") << "held behind the refused edit, not sent";
  EXPECT_EQ(state_of(other), "done/");
  EXPECT_EQ(site_.erp.applied(std::string(oe::kTableType), "G2"), 1u);
  EXPECT_EQ(site_.erp.applied(std::string(oe::kItemType), "TEA"), 0u);
  auto problems = till().restaurant().sync_problems();
  ASSERT_TRUE(problems) << problems.error().message;
  // Without this flag the checks inside the loop would pass unseen if the refused event were
  // missing from the list.
  bool listed = false;
  for (const auto& p : *problems)
    if (p.event_id == refused) {
      listed = true;
      // The label carries the name from the refused edit, not "Royal Tea 2" from the later one.
      EXPECT_EQ(p.label, "Item Royal Tea · upsert");
      EXPECT_EQ(p.error.value_or(""), "Tea cannot cost less than its cost price");
      EXPECT_TRUE(p.dismissible);
    }
  EXPECT_TRUE(listed);
  EXPECT_EQ(tea(), edited) << "the till keeps the whole edit (item, prices, channel rows, sizes, link), pulls or not";
  // These two lines make sure the snapshot really contains the size group and the till's own
  // delivery row, so the equality above is not one between two texts that both lack them.
  EXPECT_NE(edited.find("SIZE-TEA"), std::string::npos);
  EXPECT_NE(edited.find("LOCAL-TEA-Delivery"), std::string::npos);

  auto done = till().restaurant().dismiss_sync_event(refused, "mgr@outlet.test", "2468", "priced by mistake");
  ASSERT_TRUE(done) << done.error().message;
  std::set<std::string> dismissed(done->dismissed.begin(), done->dismissed.end());
  // The later edit goes with the refused one although only the first was named in the call. Sets
  // are compared, since the order in which they are reported does not matter.
  EXPECT_EQ(dismissed, (std::set<std::string>{refused, held}));
  EXPECT_EQ(tea(), site_tea) << "the site's item back whole";
  EXPECT_EQ(state_of(other), "done/");
  EXPECT_TRUE(till().sync());
  EXPECT_EQ(site_.erp.applied(std::string(oe::kItemType), "TEA"), 0u);
  expect_masters_match_the_site(conn(), site_.erp);
}

// An item given sizes on the till with its Arabic name: its size group is named in Arabic from the
// item's Arabic name, on the till at once, on the site once the edit is sent, and on the till
// again after the site's group is pulled back; an item without an Arabic name has none.
TEST_F(OutletEditInProcess, ASizeGroupIsNamedInArabicFromTheItemsArabicName) {
  std::vector<restaurant_core::sizes::SizeInput> sizes(2);
  sizes[0].name = "Regular";
  sizes[0].price = "12.00";
  sizes[0].is_default = true;
  sizes[1].name = "Large";
  sizes[1].name_ar = "كبير";
  sizes[1].price = "15.00";
  auto save = [&](std::string_view arabic) {
    // An empty name is sent as a JSON null without quotes, not as an empty string.
    const std::string ar = arabic.empty() ? "null" : fmt::format(R"("{}")", arabic);
    till().save_item(parsed(fmt::format(R"({{"local_id":"TEA","item_name":"Tea","item_name_ar":{},"item_group":"Drinks",)"
                                        R"("uom":"Nos","prices":{{"default":"12.00"}}}})",
                                        ar)),
                     sizes);
  };
  // Gives distinct texts for a missing group and for a group without an Arabic name, so a failure
  // tells the two apart.
  auto names = [&](const std::optional<json::Value>& group) {
    if (!group) return std::string("(no group)");
    return text_of(group->find("group_name")) + " | " +
           (group->find("group_name_ar") && group->find("group_name_ar")->is_string() ? text_of(group->find("group_name_ar"))
                                                                                      : std::string("(none)"));
  };
  auto local = [&] { return names(*restaurant_core::store::master(conn(), "modifier_group", "SIZE-TEA")); };

  save("شاي");
  EXPECT_EQ(local(), "Tea · Size | شاي · الحجم") << "on the till at once";
  // The sync sends the edit and pulls the group back, so the last check of the three reads the
  // site's version and not the one the till wrote when saving.
  ASSERT_TRUE(till().sync());
  EXPECT_EQ(names(site_.erp.site_record("modifier_group", "SIZE-TEA")), "Tea · Size | شاي · الحجم") << "on the site";
  EXPECT_EQ(local(), "Tea · Size | شاي · الحجم") << "after the site's group came back";
  expect_masters_match_the_site(conn(), site_.erp);

  // The same item is saved again without the name, so the Arabic group name already stored on both
  // sides has to be cleared rather than left over.
  save("");
  ASSERT_TRUE(till().sync());
  EXPECT_EQ(names(site_.erp.site_record("modifier_group", "SIZE-TEA")), "Tea · Size | (none)");
  EXPECT_EQ(local(), "Tea · Size | (none)");
}

// Random edits, syncs (the site accepting or refusing), pulls and
// dismissals, seeded and bounded (150 steps): after every step each table and item is wholly this
// till's last edit of it or wholly the site's record.
TEST_F(OutletEditInProcess, EveryRecordIsWhollyTheEditOrWhollyTheSitesCopy) {
  // The seed is fixed and the C++ standard defines what mt19937 produces, so a failing step comes
  // up again at the same number.
  std::mt19937 rng(20261228);
  // Gives 0 to n - 1 by remainder, because the results of the library's distributions may differ
  // between implementations.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::string> tables = {"G1", "G2", "G3"};
  const std::vector<std::string> items = {"TEA", "COFFEE"};
  // A table's and an item's state as comparable text.
  auto table_view = [](const json::Value& t) {
    return text_of(t.find("table_label")) + "|" + text_of(t.find("seats")) + "|" + text_of(t.find("floor"));
  };
  auto local_table = [&](const std::string& name) {
    auto r = conn().query_text("SELECT record_json FROM rest_master WHERE entity = 'restaurant_table' AND name = ?1", name);
    return r && *r ? table_view(parsed(**r)) : std::string("(none)");
  };
  auto site_table = [&](const std::string& name) {
    auto r = site_.erp.site_record("restaurant_table", name);
    return r ? table_view(*r) : std::string("(none)");
  };
  auto channel_rate = [&](const std::string& code, const std::string& list) {
    return conn()
        .query_text("SELECT json_extract(record_json, '$.price_list_rate') FROM rest_master WHERE entity = "
                    "'channel_price' AND json_extract(record_json, '$.item_code') = ?1 AND "
                    "json_extract(record_json, '$.price_list') = ?2 ORDER BY name LIMIT 1",
                    code, list)
        ->value_or("-");
  };
  auto local_item = [&](const std::string& code) {
    auto name = conn().query_text("SELECT item_name FROM item WHERE item_code = ?1", code)->value_or("(none)");
    // All enabled prices are joined, so a leftover second row would read "1200,1200" and match
    // neither the edit nor the site.
    auto plain = conn()
                     .query_text("SELECT group_concat(price_list_rate_minor) FROM item_price WHERE item_code = ?1 AND "
                                 "disabled = 0",
                                 code)
                     ->value_or("-");
    return name + "|" + plain + "|" + channel_rate(code, "Dine In") + "|" + channel_rate(code, "Delivery");
  };
  auto site_item = [&](const std::string& code) {
    auto item = site_.erp.site_record("item", code);
    std::string plain = "-";
    for (const auto& [n, p] : site_.erp.site_records("item_price"))
      if (text_of(p.find("item_code")) == code)
        plain = std::to_string(*pos_core::Decimal::from_text(text_of(p.find("price_list_rate")))->to_minor_units(2));
    std::string dine = "-", delivery = "-";
    for (const auto& [n, r] : site_.erp.site_records("channel_price")) {
      if (text_of(r.find("item_code")) != code) continue;
      if (text_of(r.find("price_list")) == "Dine In") dine = text_of(r.find("price_list_rate"));
      if (text_of(r.find("price_list")) == "Delivery") delivery = text_of(r.find("price_list_rate"));
    }
    return (item ? text_of(item->find("item_name")) : std::string("(none)")) + "|" + plain + "|" + dine + "|" + delivery;
  };
  // Holds just the newest edit of each record. A till that fell back to an older edit would match
  // neither this nor the site, and the step would fail.
  std::map<std::string, std::string> last_edit;  // record -> its view as last edited here
  int n = 0;
  int dismissals = 0;
  for (int step = 0; step < 150; ++step) {
    // Of the 11 values, 0 to 3 edit a table, 4 to 6 edit an item, 7 pulls, 8 and 9 sync, and 10
    // dismisses a refused edit.
    const int what = pick(11);
    std::string did;
    if (what < 4) {
      const std::string t = tables[static_cast<std::size_t>(pick(3))];
      // The running number makes each label and item name new, so an old copy cannot be mistaken
      // for the latest edit.
      ++n;
      const std::string label = fmt::format("{}-{}", t, n);
      const int seats = 1 + pick(8);
      till().save_table(parsed(fmt::format(R"({{"name":"{}","table_label":"{}","floor":"Ground","seats":{}}})", t,
                                           label, seats)));
      last_edit["table " + t] = label + "|" + std::to_string(seats) + "|Ground";
      did = "edit table " + t;
    } else if (what < 7) {
      const std::string code = items[static_cast<std::size_t>(pick(2))];
      ++n;
      // Gives 5 to 24. With 12 the item gets 12.00, 12.50 for dine-in and 12.25 for delivery, and
      // its view ends in "|1200|12.50|12.25"; the different endings reveal prices put in the wrong
      // list.
      const int price = 5 + pick(20);
      const std::string name = fmt::format("{} {}", code, n);
      till().save_item(parsed(fmt::format(R"({{"local_id":"{}","item_name":"{}","item_group":"Drinks","uom":"Nos",)"
                                          R"("prices":{{"default":"{}.00","dine_in":"{}.50","delivery":"{}.25"}}}})",
                                          code, name, price, price, price)),
                       {});
      last_edit["item " + code] =
          fmt::format("{}|{}|{}.50|{}.25", name, price * 100, price, price);
      did = "edit item " + code;
    } else if (what == 7) {
      till().pull();
      did = "pull";
    } else if (what < 10) {
      // The site refuses one record's edits this time, or none.
      const int refuse = pick(3);
      const std::string code = refuse < 2 ? items[static_cast<std::size_t>(refuse)] : "";
      if (!code.empty()) site_.erp.refuse_document(std::string(oe::kItemType), code, "Refused for the test");
      till().push();
      till().pull();
      // The refusal lasts for this one sync, so later edits of the item can be accepted in later
      // rounds.
      if (!code.empty()) site_.erp.stop_refusing(std::string(oe::kItemType), code);
      till().clock().advance(600s);
      did = "sync refusing " + (code.empty() ? std::string("nothing") : code);
    } else if (what < 11) {
      auto problems = till().restaurant().sync_problems();
      ASSERT_TRUE(problems);
      // If several edits are refused, the last one listed is taken; the others stay for a later
      // dismissal step.
      std::string refused;
      for (const auto& p : *problems)
        if (p.dismissible && state_of(p.event_id) == "blocked/validation") refused = p.event_id;
      if (!refused.empty()) {
        auto done = till().restaurant().dismiss_sync_event(refused, "mgr@outlet.test", "2468", "test");
        ASSERT_TRUE(done) << done.error().message;
        ++dismissals;
        // The dismissed record is the site's again.
        for (const auto& code : items)
          if (local_item(code) == site_item(code)) last_edit.erase("item " + code);
      }
      did = "dismiss " + (refused.empty() ? std::string("nothing") : refused);
    }
    SCOPED_TRACE(fmt::format("step {}: {}", step, did));
    for (const auto& t : tables) {
      const std::string local = local_table(t);
      auto edit = last_edit.find("table " + t);
      // A record with no edit on file must equal the site's. One with an edit may equal either,
      // but a mixture, such as a new name with an old price, matches neither.
      EXPECT_TRUE(local == site_table(t) || (edit != last_edit.end() && local == edit->second))
          << t << ": " << local << " (site " << site_table(t) << ")";
    }
    for (const auto& code : items) {
      const std::string local = local_item(code);
      auto edit = last_edit.find("item " + code);
      EXPECT_TRUE(local == site_item(code) || (edit != last_edit.end() && local == edit->second))
          << code << ": " << local << " (site " << site_item(code) << ")";
    }
    // Stops at the first bad step, since the steps after it would mostly report the same broken
    // record again.
    if (HasFailure()) return;
  }
  // The run met every kind of step.
  EXPECT_GT(dismissals, 2);
  // A lower bound on what the site applied: without it, a run in which hardly any edit was sent
  // could still satisfy every check above.
  EXPECT_GT(site_.erp.applied(std::string(oe::kItemType), "TEA") + site_.erp.applied(std::string(oe::kItemType), "COFFEE"),
            5u);
  EXPECT_GT(site_.erp.applied(std::string(oe::kTableType), "G1"), 2u);
}

}  // namespace
