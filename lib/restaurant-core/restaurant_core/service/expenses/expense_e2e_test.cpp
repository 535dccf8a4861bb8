// Expenses end to end: the restaurant service over a real database file and
// photo folder, the in-memory ERP and its photo site over loopback HTTPS, and
// a till process killed with SIGKILL in the middle of its adds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "pos_core/base/base64.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/expenses/check.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/shift.hpp"
#include "pos_core/sync/push.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/child_process.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_photo_site.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace ex = pos_core::expenses;
namespace json = pos_core::json;
using tavelo_testing::parsed;

// Adding needs no PIN here, which is why the tests pass no approval to `expense_add`.
constexpr std::string_view kE2eSettings =
    R"({"enabled":1,"expenses":{"enabled":true,"needs_pin_to_add":false,)"
    R"("tax":{"template":"Purchase VAT","rows":[{"account_head":"VAT - A","rate":"15"}]}}})";
constexpr std::string_view kAttachMethod = "tavelo_restaurant.api.expenses.attach_photo";
// Must match the manager that `seed_expense_masters` adds; the edit and the delete carry it.
const expenses::ExpenseApproval kE2eManager{"mgr", "1357"};

// The same size and seed give the same bytes, so a photo can be made again or told from another.
// Only the first three bytes are those of a JPEG, the rest is noise, and `size` must be at least
// 3.
std::string e2e_jpeg(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::mt19937 random(seed);
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  bytes[2] = '\xFF';
  return bytes;
}

// The doubled braces are fmt's way to write a single one. An empty `photo` leaves the key out
// altogether instead of sending an empty text.
std::string e2e_input(std::string_view amount, const std::string& photo) {
  return fmt::format(R"({{"supplier":"FF","modeOfPayment":"Mode 0","withVat":true,)"
                     R"("lines":[{{"category":"FOOD","amount":"{}"}}]{}}})",
                     amount, photo.empty() ? "" : R"(,"photo":")" + pos_core::base64::encode(photo) + "\"");
}

pos_core::Result<void> seed_expense_masters(pos_core::db::Connection& c, pos_core::clock::Instant now) {
  for (const char* record : {R"({"id":"FOOD","name":"FOOD","title":"Food"})",
                             R"({"id":"FF","name":"FF","title":"Fresh Foods"})"}) {
    // The kind is told from the record's text, so a category whose record contained "FF" would be
    // stored as a supplier.
    const bool supplier = std::string_view(record).find("FF") != std::string_view::npos;
    if (auto w = store::upsert_master(c, supplier ? "expense_supplier" : "expense_category", parsed(record), now); !w)
      return std::unexpected(error::to_core(w.error()));
  }
  tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
  tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
  return {};
}

// A file that cannot be opened reads as empty, so a missing photo shows up as a digest mismatch in
// the checks below.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The in-memory ERP and its photo site on one loopback HTTPS server, the
// till's transport and admin client pointed at it with its certificate
// pinned.
struct E2eServer {
  // Changes the admin client alone. The photos can so be sent to a dead address while the push
  // still reaches the server through its own transport.
  void photos_to(Restaurant& r, const std::string& base) {
    r.shared().admin().set_http(admin::AdminHttp{
        base, true,
        pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server.fingerprint()))});
  }
  // Must stay the first member: `erp` and `site` are built on it, and members are destroyed in
  // reverse order, so it also outlives them.
  tavelo_testing::FakeErpServer server;
  tavelo_testing::FakeErp erp{server};
  tavelo_testing::FakePhotoSite site{server, std::string(kAttachMethod)};

  // Sets up both ways to the server: the transport for the push and the admin client for the
  // photos. The credentials are stored under `site_url`, the address held in the device profile,
  // and not under the address the fake server really has.
  void connect(Restaurant& r, tavelo_testing::MemorySecretStore& secrets, const std::string& site_url) {
    const auto pins = pos_core::erp::pinning::client_config(
        pos_core::erp::pinning::PinnedVerifier::pinned(server.fingerprint()));
    pos_core::erp::http::Timeouts timeouts;
    timeouts.call = timeouts.push = timeouts.connect = std::chrono::milliseconds(10'000);
    pos_core::erp::http::HttpTransportFactory factory(identifiers().method_prefixes, timeouts, pins);
    auto transport = factory.create(server.url(), {"k3y", "s3cr3t"});
    ASSERT_TRUE(transport);
    r.app().set_transport(*transport);
    photos_to(r, server.url());
    ASSERT_TRUE(secrets.set(site_url, pos_core::device::credentials::encode_credentials({"k3y", "s3cr3t"})));
  }
};

// A till with the expense masters seeded and the cashier sara signed in, with no server connected
// until a test does so. The seeding comes before the session refresh and the unlock, since sara is
// one of the seeded rows.
class ExpenseE2E : public ::testing::Test {
 protected:
  ExpenseE2E() : s_(kE2eSettings) {
    EXPECT_TRUE(r().app().with_db(
        [&](pos_core::db::Connection& c) { return seed_expense_masters(c, s_.clock().now()); }));
    r().app().refresh_session();
    EXPECT_TRUE(r().app().unlock("sara", "2468"));
  }
  Restaurant& r() { return s_.restaurant(); }
  // Gives the server name, booking, booking error, sync state and photo state of one expense, with
  // "-" for NULL. The photo error is appended to the photo state without a separator, so a row
  // that ends in "|sent" also shows that no photo error is stored.
  std::string row(const std::string& id) {
    return s_.text("SELECT COALESCE(erp_name, '-') || '|' || COALESCE(booking, '-') || '|' || "
                   "COALESCE(booking_error, '-') || '|' || sync_state || '|' || photo_state || COALESCE(photo_error, '') FROM rest_expense "
                   "WHERE local_id = '" + id + "'");
  }
  pos_core::sync::PushOutcome push() {
    pos_core::sync::SyncHooks hooks;
    return pos_core::sync::push_now(pos_core::sync::SyncCtx{r().app(), hooks});
  }
  restaurant_testing::Service s_;
};

// Added while the till has no server; once it is back the submit goes, the
// row takes the server's name and booking, and then the photo follows, the
// site holding the same bytes. An amend the server does not book keeps its
// posting error.
TEST_F(ExpenseE2E, AnExpenseAddedOfflineIsSubmittedBookedAndItsPhotoSent) {
  const std::string photo = e2e_jpeg(600, 7);
  auto added = r().expense_add(*ex::read_input(parsed(e2e_input("100", photo))), std::nullopt);
  ASSERT_TRUE(added) << added.error().message;
  const std::string id = added->local_id;
  r().photos_after_sync();  // no server name yet: nothing to send
  EXPECT_EQ(row(id), "-|-|-|queued|pending");

  // The server starts after the add, so the expense was stored with nothing to send it to.
  E2eServer server;
  server.connect(r(), s_.secrets(), s_.text("SELECT server_url FROM device_profile"));
  EXPECT_EQ(push(), pos_core::sync::PushOutcome::Pushed);
  const auto sent = server.erp.accepted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].aggregate_type, "POS Expense");
  EXPECT_EQ(sent[0].operation, "submit");
  EXPECT_EQ(sent[0].local_id, id);
  // The push's idle online report starts the photo run.
  s_.drain();
  EXPECT_EQ(row(id), "POS-EXP-2026-00001|Booked|-|synced|sent");
  EXPECT_EQ(server.site.photo(id), photo);
  // The site's copy is compared with the file on disk too, so the till must still hold the photo
  // after sending it.
  EXPECT_EQ(server.site.photo(id), file_bytes(s_.dir() / "expense-photos" / ex::photos::file_name(id)));

  // Set before the edit is pushed, so that the answer to the amend carries this booking and error.
  server.erp.book_expense(id, {"Not booked", "Account VAT - A is frozen"});
  // The edit brings no photo, and the row below still says "sent": an amend without one leaves the
  // photo state alone.
  ASSERT_TRUE(r().expense_edit(id, *ex::read_input(parsed(e2e_input("80", ""))), kE2eManager));
  EXPECT_EQ(push(), pos_core::sync::PushOutcome::Pushed);
  EXPECT_EQ(row(id), "POS-EXP-2026-00001|Not booked|Account VAT - A is frozen|synced|sent");
  // This answer has an error but no booking status; "still frozen" must not replace the text
  // stored by the amend.
  server.erp.book_expense(id, {std::nullopt, "still frozen"});
  ASSERT_TRUE(r().expense_delete(id, "typed twice", kE2eManager));
  EXPECT_EQ(push(), pos_core::sync::PushOutcome::Pushed);
  // A posting error without a status leaves the stored booking as it was.
  EXPECT_EQ(row(id), "POS-EXP-2026-00001|Not booked|Account VAT - A is frozen|synced|sent");
  std::vector<std::string> operations;
  // The accepted list covers the whole test, so the amend and the cancel appear after the first
  // submit.
  for (const auto& e : server.erp.accepted()) operations.push_back(e.operation);
  EXPECT_EQ(operations, (std::vector<std::string>{"submit", "amend", "cancel"}));
  EXPECT_EQ(server.erp.out_of_order(), 0u);
}

// Twelve photos waiting go ten in the first run and two in the next.
TEST_F(ExpenseE2E, TwelvePendingPhotosGoTenThenTwo) {
  std::map<std::string, std::string> photos;
  for (std::uint32_t i = 0; i < 12; ++i) {
    // Size and seed both change with `i`, so no two photos are meant to be equal and one sent
    // under the wrong id would be noticed.
    const std::string photo = e2e_jpeg(300 + i, 100 + i);
    auto added = r().expense_add(*ex::read_input(parsed(e2e_input("5", photo))), std::nullopt);
    ASSERT_TRUE(added) << added.error().message;
    photos.emplace(added->local_id, photo);
    // Moves the fake clock so that the next expense is added at a later time.
    s_.clock().advance(std::chrono::seconds(1));
  }
  E2eServer server;
  server.connect(r(), s_.secrets(), s_.text("SELECT server_url FROM device_profile"));
  // While the documents go, the photo site cannot be reached: the runs the
  // push's reports start find nobody and count nothing.
  std::string closed;
  {
    // A server that is started and destroyed at once leaves a loopback address where nothing of
    // this test listens.
    tavelo_testing::FakeErpServer gone;
    closed = gone.url();
  }
  // Must follow `connect`, which points the photos at the live server as well.
  server.photos_to(r(), closed);
  EXPECT_EQ(push(), pos_core::sync::PushOutcome::Pushed);
  s_.drain();
  // All twelve documents are through with a server name, and the photo runs that could not reach
  // the site have left the attempt count at 0.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_expense WHERE sync_state = 'synced' AND erp_name IS NOT NULL "
                     "AND photo_state = 'pending' AND photo_attempts = 0"),
            12);
  server.photos_to(r(), server.server.url());
  r().photos_after_sync();
  EXPECT_EQ(server.site.taken(), 10u);
  r().photos_after_sync();
  EXPECT_EQ(server.site.taken(), 12u);
  for (const auto& [id, photo] : photos) EXPECT_EQ(server.site.photo(id), photo) << id;
  // Twelve requests for twelve photos: none was sent a second time in the later run.
  EXPECT_EQ(server.server.requests_for(std::string(kAttachMethod)).size(), 12u);
}

// ---- a till killed at random over 200 adds with photos ----

constexpr int kKilledAdds = 200;

// The till: started over `dir`, it adds expenses with a photo each (a
// different amount and photo per number, from the number of expenses on)
// and reports "<n> <local id>" on `fd` once the add answered. Never returns.
[[noreturn]] void add_expenses_until_killed(const std::filesystem::path& dir, int fd) {
  // Runs in the child process, on the folder the test has seeded. The process ends by the kill or
  // by `_exit`, which skips destructors and exit handlers.
  restaurant_testing::ServiceStarter starter;
  // The PIN is sealed with this run's own keys.
  auto started = starter.start_signed_in(dir, {"sara", "Sara", "2468", {"Cashier"}});
  // The failures below have exit codes of their own, so the parent's "till ended early" message
  // can tell which step went wrong.
  if (!started) _exit(2);
  Restaurant& r = **started;
  // Counting what earlier runs stored lets the numbers go on from there, so a restarted till does
  // not begin again with the same photos.
  auto first = r.db([](pos_core::db::Connection& c) -> RestResult<std::int64_t> {
    auto n = c.query_int64("SELECT COUNT(*) FROM rest_expense");
    if (!n) return error::fail(RestError(n.error()));
    return n->value_or(0);
  });
  if (!first) _exit(4);
  for (std::int64_t n = *first; n < *first + 10 * kKilledAdds; ++n) {  // bounded; killed much sooner
    // Sizes go from 400 to 449 and then repeat, but the seed is `n` itself. The amounts run from
    // 1.25 for n = 0 to 90.25 for n = 89 and start over at n = 90.
    const std::string photo = e2e_jpeg(400 + static_cast<std::size_t>(n % 50), static_cast<std::uint32_t>(n));
    auto input = ex::read_input(parsed(e2e_input(fmt::format("{}.25", 1 + n % 90), photo)));
    if (!input) _exit(5);
    auto added = r.expense_add(*input, std::nullopt);
    if (!added) _exit(6);
    const std::string report = fmt::format("{} {}\n", n, added->local_id);
    // Written after the add has answered, so a line the parent reads stands for an expense that
    // must survive the kill. A short write ends the till, since half a line would give a wrong id.
    if (write(fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(8);
  }
  _exit(0);
}

// A failed query and a NULL both give -1, which the comparisons with 0 below do not accept.
std::int64_t e2e_scalar(pos_core::db::Connection& conn, const std::string& sql) {
  auto v = conn.query_int64(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : -1;
}

// Each expense with exactly one paid-out and one submit event and its photo's
// bytes (in place, or staged under its digest); nothing of an expense without
// the expense; every answered add there; the shift's cash paid out is the
// sum of the expenses.
void expect_expenses_whole(pos_core::db::Connection& conn, const std::filesystem::path& folder,
                           const std::set<std::string>& reported, int run) {
  EXPECT_EQ(*conn.query_text("PRAGMA integrity_check"), "ok");
  // Comparing the count with 1 catches a missing paid-out as well as a doubled one. Shift and
  // amount are part of the match, so a paid-out with the wrong sum counts as missing.
  EXPECT_EQ(e2e_scalar(conn, "SELECT COUNT(*) FROM rest_expense e WHERE (SELECT COUNT(*) FROM shift_paid_out p "
                             "WHERE p.local_id = e.local_id AND p.shift_local_id = e.shift_local_id AND "
                             "p.amount_minor = e.total_minor AND p.cancelled = 0) != 1"),
            0)
      << "an expense without its one paid-out, run " << run;
  EXPECT_EQ(e2e_scalar(conn, "SELECT COUNT(*) FROM shift_paid_out p WHERE NOT EXISTS (SELECT 1 FROM rest_expense e "
                             "WHERE e.local_id = p.local_id)"),
            0)
      << "a paid-out without its expense, run " << run;
  // The event must also be the one the expense names as its last, so a submit event under another
  // id does not count.
  EXPECT_EQ(e2e_scalar(conn, "SELECT COUNT(*) FROM rest_expense e WHERE (SELECT COUNT(*) FROM sync_outbox o "
                             "WHERE o.aggregate_type = 'POS Expense' AND o.aggregate_local_id = e.local_id "
                             "AND o.operation = 'submit' AND o.event_id = e.last_event_id) != 1"),
            0)
      << "an expense without its one submit event, run " << run;
  EXPECT_EQ(e2e_scalar(conn, "SELECT COUNT(*) FROM sync_outbox o WHERE o.aggregate_type = 'POS Expense' AND NOT "
                             "EXISTS (SELECT 1 FROM rest_expense e WHERE e.local_id = o.aggregate_local_id)"),
            0)
      << "an event without its expense, run " << run;
  // The till has no server during the killed runs, so a photo in any state but pending would be
  // wrong.
  EXPECT_EQ(e2e_scalar(conn, "SELECT COUNT(*) FROM rest_expense WHERE photo_state != 'pending' OR photo_sha256 IS NULL"),
            0)
      << run;

  std::map<std::string, std::string> digests;  // local id -> photo digest
  {
    auto st = conn.prepare("SELECT local_id, photo_sha256 FROM rest_expense");
    ASSERT_TRUE(st);
    while (*st->step()) digests.emplace(st->text(0), st->text(1));
  }
  // Checked in this direction only: the kill can land after an add is stored and before its line
  // is written, so the database may hold expenses that were never reported.
  for (const auto& id : reported) EXPECT_TRUE(digests.contains(id)) << "expense " << id << " answered but is gone, run " << run;
  for (const auto& [id, digest] : digests) {
    const auto in_place = folder / ex::photos::file_name(id);
    const auto staged = folder / ex::photos::part_name(id, digest);
    // The photo is still under its staged name if the kill came before the rename. With neither
    // file there, the bytes are empty and the digest does not match.
    const auto bytes = std::filesystem::exists(in_place) ? file_bytes(in_place) : file_bytes(staged);
    EXPECT_EQ(pos_core::json::canonical::sha256_hex(bytes), digest) << "the photo of " << id << " is lost, run " << run;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".part")) continue;  // staged: removed or put in place by the next photo run
    bool owned = false;
    // A photo takes its final name after the expense is stored, so such a file must belong to a
    // row in the database.
    for (const auto& [id, digest] : digests) owned = owned || name == ex::photos::file_name(id);
    EXPECT_TRUE(owned) << "photo file " << name << " without its expense, run " << run;
  }

  // Adds up the expenses per shift and compares the sum with what the shift itself reports as paid
  // out in "Mode 0", the mode `e2e_input` uses. A total of 1250 in minor units is 12.50.
  auto st = conn.prepare("SELECT shift_local_id, SUM(total_minor) FROM rest_expense GROUP BY shift_local_id");
  ASSERT_TRUE(st);
  while (*st->step()) {
    auto activity = pos_core::repo::shift::activity(conn, st->text(0));
    ASSERT_TRUE(activity);
    EXPECT_EQ(pos_core::repo::shift::sum_for(activity->paid_outs, "Mode 0"), pos_core::Decimal::from_minor(st->int64(1), 2))
        << "the shift's cash paid out, run " << run;
  }
}

// Seeds a folder, then kills one till after another while it adds expenses and checks the database
// and photos after each kill. When enough adds have been reported, a last till is connected to a
// server and must deliver every expense and photo once.
TEST(ExpenseE2EKilled, KilledTillLosesAndDoublesNoExpense) {
  tavelo_testing::TempDir dir;
  {
    // The block closes this service before the first child opens the same folder.
    restaurant_testing::ServiceStarter starter;
    auto started = starter.start(dir.path());
    ASSERT_TRUE(started) << started.error().message;
    auto seeded = (*started)->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      restaurant_testing::seed_outlet(conn, starter.clock->now(), parsed(kE2eSettings));
      return seed_expense_masters(conn, starter.clock->now());
    });
    ASSERT_TRUE(seeded) << seeded.error().message;
  }
  const auto folder = dir.path() / "expense-photos";
  // The fixed seed repeats the same line counts and delays in every execution, though where in an
  // add the kill lands still depends on timing.
  std::mt19937 random(20261228);
  std::set<std::string> reported;
  // A run waits for 1 to 40 lines, about 20 on average, so some ten runs reach 200 adds; 60 is the
  // bound if they keep falling short.
  for (int run = 0; run < 60 && static_cast<int>(reported.size()) < kKilledAdds; ++run) {
    const int kill_after = 1 + static_cast<int>(random() % 40);
    const auto grace = std::chrono::microseconds(random() % 20000);
    // The kill lands inside a later add, perhaps between its commit and the photo's rename.
    const auto child = tavelo_testing::kill_after_lines(
        kill_after, grace, [&](int fd) { add_expenses_until_killed(dir.path(), fd); });
    // The till has to die by the kill. One that ended by itself hit one of its exit codes and
    // proves nothing about a crash.
    ASSERT_TRUE(child.killed) << "till ended early: " << child.end();
    // Keeps what follows the first space, so "17 abc" is stored as "abc".
    for (const std::string& line : child.lines) reported.insert(line.substr(line.find(' ') + 1));

    // The file is opened directly, without starting a service, so the checks see the folder as the
    // kill left it.
    auto conn = pos_core::db::open_file(dir.path() / "tavelo-restaurant.db");
    ASSERT_TRUE(conn) << conn.error().message;
    expect_expenses_whole(*conn, folder, reported, run);
    // An ASSERT inside `expect_expenses_whole` leaves only that function, so the test stops itself
    // here instead of killing more tills over a broken folder.
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(static_cast<int>(reported.size()), kKilledAdds);

  // Started once more and given its server: every expense is submitted once,
  // every photo found and sent, the staged leftovers gone.
  restaurant_testing::ServiceStarter starter;
  auto started = starter.start(dir.path());
  ASSERT_TRUE(started) << started.error().message;
  Restaurant& r = **started;
  E2eServer server;
  auto site_url = r.db([](pos_core::db::Connection& c) -> RestResult<std::string> {
    auto t = c.query_text("SELECT server_url FROM device_profile");
    if (!t) return error::fail(RestError(t.error()));
    return t->value_or("");
  });
  ASSERT_TRUE(site_url);
  // The credentials go under the address from the device profile, read from the database just
  // before.
  server.connect(r, *starter.secrets, *site_url);
  pos_core::sync::SyncHooks hooks;
  // Counts the outbox events not yet done. A failed read gives -1, which ends the push loop and
  // then fails the comparison with 0.
  const auto unsent = [&r] {
    auto n = r.db([](pos_core::db::Connection& c) -> RestResult<std::int64_t> {
      auto v = c.query_int64("SELECT COUNT(*) FROM sync_outbox WHERE state != 'done'");
      if (!v) return error::fail(RestError(v.error()));
      return v->value_or(0);
    });
    return n ? *n : -1;
  };
  // One push need not empty the queue, so it is repeated, up to 20 times, until nothing is left.
  for (int i = 0; i < 20 && unsent() > 0; ++i) pos_core::sync::push_now(pos_core::sync::SyncCtx{r.app(), hooks});
  EXPECT_EQ(unsent(), 0);
  auto expenses = r.db([](pos_core::db::Connection& c) -> RestResult<std::map<std::string, std::string>> {
    std::map<std::string, std::string> out;
    auto st = c.prepare("SELECT local_id, photo_sha256 FROM rest_expense");
    if (!st) return error::fail(RestError(st.error()));
    while (true) {
      auto more = st->step();
      if (!more) return error::fail(RestError(more.error()));
      if (!*more) break;
      out.emplace(st->text(0), st->text(1));
    }
    return out;
  });
  ASSERT_TRUE(expenses);
  std::set<std::string> submitted;
  for (const auto& e : server.erp.accepted()) {
    EXPECT_EQ(e.operation, "submit");
    EXPECT_TRUE(submitted.insert(e.local_id).second) << "submitted twice: " << e.local_id;
  }
  // With the check for doubles above, equal sizes mean as many different expenses arrived as the
  // till holds, each submitted once.
  EXPECT_EQ(submitted.size(), expenses->size());
  // A run sends ten photos at most, as the twelve-photo test shows, so 40 runs leave room for 400,
  // well above the 200 or so expected here.
  for (int i = 0; i < 40 && server.site.taken() < expenses->size(); ++i) r.photos_after_sync();
  EXPECT_EQ(server.site.taken(), expenses->size());
  std::set<std::string> left;
  // Comparing the whole folder catches three things at once: a staged file left over, a photo
  // without an expense, and a photo that was removed after sending.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.insert(entry.path().filename().string());
  std::set<std::string> wanted;
  for (const auto& [id, digest] : *expenses) {
    wanted.insert(ex::photos::file_name(id));
    // The bytes the site received are compared with the digest stored at the add, so a photo
    // damaged by a kill or sent under another id would fail here.
    const auto sent = server.site.photo(id);
    ASSERT_TRUE(sent) << id;
    EXPECT_EQ(pos_core::json::canonical::sha256_hex(*sent), digest) << id;
  }
  EXPECT_EQ(left, wanted);
}

}  // namespace
}  // namespace restaurant_core::service
