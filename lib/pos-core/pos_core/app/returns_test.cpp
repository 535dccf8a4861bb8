/*
 * Tests how a till takes goods back: finding the sale, planning quantities and credit, and storing
 * the return with its outbox document, audit rows and drawer kick. The fixture runs a till against
 * a scripted ERP server; store() writes invoices straight into the till's database, while serve()
 * and reply() decide what the server answers. A test sets up a sale, then looks it up, quotes it
 * or submits it under an approval. A server invoice has to be looked up before its return is
 * planned, because planning works on the fetched copy. Submission tests also count rows
 * afterwards, to show that a refused return leaves none.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/app/return_request.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/drawer/kick.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/branch_invoice.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "pos_core/types/invoice.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sale_app.hpp"

namespace pos_core::app {
namespace {

using erp::ErpError;
using erp::wire::ServerInvoice;
using erp::wire::ServerInvoiceItem;
using service::returns::ReturnInput;
using service::returns::ReturnLineInput;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::FakeRequest;

// The one server method the fixture scripts, and the one whose requests lookups() counts.
const std::string kLookup = FakeErpServer::core("returns.get_invoice_for_return");

// The parse result is dereferenced unchecked, so callers must pass text that is a valid plain
// decimal.
Decimal dec(std::string_view s) { return *Decimal::from_plain_text(s); }

// Stands in for the cash drawer: a kick is kept as the text of its target and the bytes are
// dropped, so tests can only ask how often the drawer was opened. The port's methods are const,
// which is why the list and its mutex are mutable.
class RecordingDrawer final : public drawer::DrawerPort {
 public:
  Result<std::vector<std::string>> list_printers() const override { return std::vector<std::string>{}; }
  Result<void> send(const drawer::DrawerTarget& target, std::span<const std::uint8_t>) const override {
    std::lock_guard lock(mu_);
    sent_.push_back(target.text());
    return {};
  }
  std::size_t count() const {
    std::lock_guard lock(mu_);
    return sent_.size();
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> sent_;
};

// The outlet hub as a paired till reaches it, answering from a script.
class FakeHub final : public BranchLink {
 public:
  // Logs the method and the local_id parameter, as in "hub.get_invoice s-7", then gives the
  // scripted answer whatever the method was. Without a local_id the entry ends in a blank.
  erp::ErpResult<json::Value> master_call(std::string_view method, const json::Value& params) const override {
    std::lock_guard lock(mu_);
    calls_.push_back(fmt::format("{} {}", method, params.find("local_id") ? params.find("local_id")->as_string() : ""));
    return answer_;
  }
  // Matches the held invoice by exact name, case included, and logs the name asked for either way.
  // Any other name gives the same kind of error as a server that does not know the invoice.
  erp::ErpResult<ServerInvoice> return_lookup(std::string_view name) const override {
    std::lock_guard lock(mu_);
    calls_.push_back(fmt::format("lookup {}", name));
    if (branch_copy_ && branch_copy_->name == name) return *branch_copy_;
    return std::unexpected(ErpError::not_found(fmt::format("Invoice {} not found on server", name)));
  }
  void hold(ServerInvoice inv) {
    std::lock_guard lock(mu_);
    branch_copy_ = std::move(inv);
  }
  // Succeeds with an empty optional, which is different from failing: there is no view, and
  // nothing went wrong.
  Result<std::optional<BranchInvoice>> invoice_view(db::Connection&, std::string_view) const override {
    return std::optional<BranchInvoice>{};
  }
  void answer(erp::ErpResult<json::Value> a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> calls_;
  // Unreachable until answer() is called, so a test that scripts nothing gets a hub that is
  // offline.
  erp::ErpResult<json::Value> answer_ = std::unexpected(ErpError::unreachable("no route"));
  std::optional<ServerInvoice> branch_copy_;
};

// A line in the short form used by both stores and server copies. Quantity and rate are text for
// dec(), and the quantity is written positive even for a return, where store() turns the sign.
struct SoldLine {
  std::uint32_t no;
  std::string code;
  std::string qty;
  std::string rate;
};

// Describes one invoice for store(). Each field has a default, so a test names only what matters
// to it, but designated initialisers must keep the order of declaration: .against comes after
// .customer and before .sync_state.
struct SaleSpec {
  std::string local_id = {};
  std::string number = {};
  std::vector<SoldLine> lines = {};
  std::optional<std::string> erp_name = {};  // the sale is synced under it
  // In minor units of a two-decimal currency, so 10000 means 100.00.
  std::int64_t on_account_minor = 0;
  std::int64_t loyalty_points = 0;
  std::optional<std::string> customer = {};
  std::optional<std::string> customer_local_id = {};
  // A return: against this local id, lines by sold line number.
  std::optional<std::string> against = {};
  // Used only while erp_name is empty; a sale with a server name is stored as "synced" whatever
  // stands here.
  std::string sync_state = "queued";
};

// Options for a till without taxes, where a return needs an approval from a Manager and where a
// network drawer is configured, so that a cash refund reaches the recording port instead of being
// skipped for want of a drawer.
tavelo_testing::SaleAppOptions till_options(std::shared_ptr<RecordingDrawer> drawer) {
  tavelo_testing::SaleAppOptions o;
  o.edit = [](json::Value& raw) {
    // Untaxed, so that the amounts below read as they are.
    raw.set("taxes", tavelo_testing::parsed("[]"));
    // Templates sit inside the profile object, apart from the top-level tax list, so both have to
    // be emptied for 2 x 5.00 to stay 10.00.
    raw.find("profile")->set("tax_templates", tavelo_testing::parsed("[]"));
    raw.set("approvals", tavelo_testing::parsed(R"({"approver_roles":["Manager"],"required":["return"]})"));
  };
  o.settings.cash_drawer.enabled = true;
  o.settings.cash_drawer.connection = types::DrawerConnection::Network;
  o.settings.cash_drawer.host = "10.0.0.7";
  o.drawer = std::move(drawer);
  return o;
}

// One till, its recording drawer and one fake server, built afresh for each test. The constructor
// adds an approver, connects the till to the server and installs the lookup handler; after that
// the tests change only the data which the handler reads.
class Returns : public ::testing::Test {
 protected:
  Returns() : till_(till_options(drawer_)) {
    // Holds the approver role named in till_options(), so the same login serves to unlock a
    // restarted till and to approve its returns.
    tavelo_testing::add_cashier(till_.conn(), {"omar", "Omar", "1357", {"Manager"}});
    erp::http::Timeouts t;
    // Short enough that the reply delayed by 1500 ms in the time-out case arrives too late, and
    // long enough for an ordinary local answer.
    t.call = t.connect = std::chrono::milliseconds(800);
    // The transport accepts the fake server by the fingerprint of its certificate. server_ is a
    // member, so it is already built and has a URL when this body runs.
    auto transport = erp::http::HttpTransport::build_with(
        server_.url(), "token key:secret",
        erp::pinning::client_config(erp::pinning::PinnedVerifier::pinned(server_.fingerprint())), t);
    EXPECT_TRUE(transport);
    till_.app().set_transport(std::make_shared<erp::http::HttpTransport>(std::move(*transport)));
    // A scripted reply wins over the list of invoices. Otherwise the name is compared without
    // regard to case, as for "acc-sinv-0099" against "ACC-SINV-0099", and an unknown name is
    // answered with a null message instead of an error status. The lock is needed because tests
    // change both sources while the server is running.
    server_.on(kLookup, [this](const FakeRequest& req) {
      const json::Value body = req.json();
      const json::Value* name = body.find("invoice");
      std::lock_guard lock(mu_);
      if (reply_) return *reply_;
      for (const auto& inv : server_invoices_)
        if (name && text::lower(inv.name) == text::lower(name->as_string())) return FakeReply::message(to_value(inv));
      return FakeReply::message(json::Value());
    });
  }

  PosApp& app() { return till_.app(); }
  // The same till started again as `role` with the hub link, sharing the
  // transport of the first.
  std::shared_ptr<PosApp> restart_as(std::string_view role, std::shared_ptr<const BranchLink> link) {
    // The role must be in the database before the second app is built from it. That app opens its
    // own connection to the same database, so conn() and store() still see and feed what it works
    // on.
    EXPECT_TRUE(conn().execute("UPDATE device_profile SET role = ?1 WHERE id = 1", std::string(role)));
    auto deps = till_.fixture().deps();
    deps.branch = std::move(link);
    deps.drawer = drawer_;
    auto started = PosApp::from_connection(till_.fixture().connect(), till_.fixture().info(), deps);
    EXPECT_TRUE(started) << started.error().message;
    if (!started) return nullptr;
    (*started)->set_transport(app().transport());
    EXPECT_TRUE((*started)->unlock("omar", "1357"));  // a till with cashiers starts locked
    return *started;
  }
  db::Connection& conn() { return till_.conn(); }
  std::int64_t count(std::string_view sql) { return till_.count(sql); }
  // Counts requests that reached the ERP server. Lookups answered by the outlet hub are not among
  // them; those appear in FakeHub::calls().
  std::size_t lookups() { return server_.requests_for(kLookup).size(); }
  void serve(ServerInvoice inv) {
    std::lock_guard lock(mu_);
    server_invoices_.push_back(std::move(inv));
  }
  // Stays in force for all later lookups until it is replaced; nullopt goes back to the invoices
  // given to serve().
  void reply(std::optional<FakeReply> r) {
    std::lock_guard lock(mu_);
    reply_ = std::move(r);
  }

  // Writes through the repository and not through the app, so there is no approval, no outbox row
  // and no number drawn from the counter. That is why the first return submitted after store() is
  // T1-000001, whatever number the stored sale carries, and why tests can expect an empty outbox
  // after a refusal.
  void store(const SaleSpec& s) {
    repo::invoice::NewInvoice inv;
    inv.local_id = s.local_id;
    inv.offline_number = s.number;
    inv.is_return = s.against.has_value();
    inv.return_against_local_id = s.against;
    inv.pos_profile = "Main POS";
    inv.company = "Tavelo Cafe";
    inv.customer = s.customer.value_or("Walk-in Customer");
    inv.customer_local_id = s.customer_local_id;
    inv.customer_name = s.customer.value_or("Walk-in Customer");
    inv.posting_date = "2025-03-01";
    inv.posting_time = "14:05:09";
    inv.currency = "SAR";
    inv.cashier = "cashier@example.com";
    inv.on_account = Decimal::from_minor(s.on_account_minor, 2);
    if (s.loyalty_points) inv.loyalty = repo::invoice::Loyalty{s.loyalty_points, dec("1")};
    Decimal total;
    std::uint32_t row = 0;
    for (const auto& l : s.lines) {
      repo::invoice::NewInvoiceItem it;
      // A return numbers its own rows from 1 and points back at the sold line. {5, "ITEM-1", "1",
      // "3.00"} against a sale becomes row 1 with against_line_no 5, quantity -1 and amount -3.00.
      it.line_no = inv.is_return ? ++row : l.no;
      if (inv.is_return) it.against_line_no = l.no;
      it.item_code = l.code;
      it.item_name = "Item " + l.code;
      it.uom = "Nos";
      it.qty = inv.is_return ? -dec(l.qty) : dec(l.qty);
      it.conversion_factor = dec("1");
      it.price_list_rate = it.rate = dec(l.rate);
      it.amount = it.net_amount = it.qty * it.rate;
      total += it.amount;
      inv.items.push_back(std::move(it));
    }
    inv.totals.total = inv.totals.net_total = inv.totals.grand_total = inv.totals.rounded_total = total;
    // A cash payment covers the whole total, negative for a return. An invoice with any amount on
    // account gets no payment row, and neither does one that adds up to zero.
    if (!total.is_zero() && s.on_account_minor == 0)
      inv.payments.push_back({"Cash A", "Cash", {}, {}, {}, total, total});
    ASSERT_TRUE(repo::invoice::insert(conn(), inv, till_.clock().now()));
    // The server name and sync state are set in a second step, after the insert. A given erp_name
    // forces "synced"; without one the spec's own state is kept, which lets a test store a
    // "refused" or a "synced" return.
    ASSERT_TRUE(conn().execute("UPDATE sales_invoice SET erp_name = ?2, sync_state = ?3 WHERE local_id = ?1",
                               s.local_id, s.erp_name, s.erp_name ? std::string("synced") : s.sync_state));
  }

  static ReturnInput local_return(std::string id, std::vector<ReturnLineInput> lines, std::string mode = "Cash A") {
    ReturnInput in;
    in.source_local_id = std::move(id);
    in.lines = std::move(lines);
    in.refund_mode = std::move(mode);
    return in;
  }
  Result<Approval> approval(std::string subject) {
    return app().approve_for(ApprovalAction::Return, subject, "omar", "1357");
  }
  // Gets a fresh approval and spends it on one return. The subject follows the kind of source, the
  // server name for a server invoice and the local id otherwise, so a test which sets the wrong
  // one of the two would be approving another invoice.
  Result<types::InvoiceView> submit(const ReturnInput& in, bool cash_allowed = true) {
    const std::string subject =
        in.server_source ? "invoice " + in.source_server_name.value_or("") : "invoice " + in.source_local_id.value_or("");
    auto a = approval(subject);
    if (!a) return std::unexpected(a.error());
    return app().submit_return_inner(in, *a, cash_allowed);
  }
  // Plans without storing. The held copy supplies the server's returned quantities; leaving it out
  // means that only this till's own records are counted.
  Result<retail::ReturnCredit> quote(const ReturnInput& in, const std::optional<ServerInvoice>& held = std::nullopt) {
    return PosApp::quote_return_credit(conn(), in, held);
  }
  // Folds success into the text "ok", so a table of cases can hold good and bad inputs side by
  // side.
  std::string error_of(const Result<retail::ReturnCredit>& r) { return r ? std::string("ok") : r.error().message; }

  // Builds the server's copy of an untaxed sale paid in full by one cash payment: {{1, "A", "3",
  // "4.00"}} gives a grand total of 12.00. The returned quantities are left as they are by
  // default, and a test that needs one sets it on the item.
  static ServerInvoice server_invoice(std::string name, std::vector<SoldLine> lines) {
    ServerInvoice inv;
    inv.name = std::move(name);
    inv.customer = "Walk-in Customer";
    inv.posting_date = "2025-03-01";
    inv.currency = "SAR";
    for (const auto& l : lines) {
      ServerInvoiceItem it;
      it.idx = l.no;
      it.item_code = l.code;
      it.item_name = "Item " + l.code;
      it.uom = "Nos";
      it.qty = dec(l.qty);
      it.rate = dec(l.rate);
      it.amount = it.qty * it.rate;
      inv.items.push_back(std::move(it));
      inv.grand_total += it.qty * it.rate;
    }
    inv.payments.push_back({"Cash A", inv.grand_total});
    return inv;
  }

  // Declared before till_, because members are built in the order of declaration and till_ is
  // built from options holding this pointer. Below it, turning the order round would hand the till
  // an empty one.
  std::shared_ptr<RecordingDrawer> drawer_ = std::make_shared<RecordingDrawer>();
  tavelo_testing::SaleApp till_;
  // Guards server_invoices_ and reply_, which the tests write and the server's handler reads.
  std::mutex mu_;
  std::vector<ServerInvoice> server_invoices_;
  std::optional<FakeReply> reply_;
  // Last, so that it stops answering before what its handler reads goes.
  FakeErpServer server_;
};

// ---- finding the sale ----

TEST_F(Returns, FindsALocalSaleByNumberOrServerNameInAnyCaseButNeverAReturn) {
  // Two units are sold and the return below takes one of them, so the lookup must report 1
  // returned and 1 still returnable.
  store({.local_id = "s-1", .number = "T1-000041", .lines = {{1, "A", "2", "5.00"}}, .erp_name = "ACC-SINV-0001"});
  store({.local_id = "r-1", .number = "T1-000042", .lines = {{1, "A", "1", "5.00"}}, .against = "s-1"});
  serve(server_invoice("ACC-SINV-0001", {{1, "A", "2", "5.00"}}));
  // The till's own number and the server's name lead to the same sale, typed in another case and
  // with blanks around it.
  for (const std::string typed : {"t1-000041", "  acc-sinv-0001 "}) {
    auto found = app().find_invoice_for_return(typed);
    ASSERT_TRUE(found) << typed << ": " << found.error().message;
    EXPECT_EQ(found->local_id, "s-1");
    // The till's own sale is what is answered, even though the server was asked for its copy as
    // well.
    EXPECT_FALSE(found->from_server);
    ASSERT_EQ(found->lines.size(), 1u);
    EXPECT_EQ(found->lines[0].returned_qty, "1");
    EXPECT_EQ(found->lines[0].returnable_qty, "1");
  }
  // The server's copy was asked for under the sale's own server name.
  EXPECT_EQ(lookups(), 2u);
  // The copy fetched along the way is kept under the server's name, ready for planning.
  EXPECT_TRUE(app().cached_return("ACC-SINV-0001"));
  // A return has a number of the same form as a sale, but giving it back would mean returning a
  // return, so it is reported as if it did not exist.
  auto the_return = app().find_invoice_for_return("T1-000042");
  ASSERT_FALSE(the_return);
  EXPECT_EQ(the_return.error(), error::not_found("Invoice T1-000042 was not found"));
}

TEST_F(Returns, ASaleWithoutServerNameIsAskedOfTheServerOnlyByAPairedTill) {
  // No erp_name: the server has not named this sale, so the only thing it could be asked by is the
  // local id.
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "2", "5.00"}}});
  auto alone = app().find_invoice_for_return("T1-000101");
  ASSERT_TRUE(alone) << alone.error().message;
  EXPECT_EQ(lookups(), 0u);  // stand-alone: no server call at all

  auto paired = restart_as("terminal", std::make_shared<FakeHub>());
  ASSERT_TRUE(paired);
  auto found = paired->find_invoice_for_return("T1-000101");
  ASSERT_TRUE(found) << found.error().message;  // the server's "not found" is dropped
  ASSERT_EQ(lookups(), 1u);
  // The request carries the local id "s-1", not the number T1-000101 that was typed.
  EXPECT_EQ(server_.requests_for(kLookup)[0].json().find("invoice")->as_string(), "s-1");
}

TEST_F(Returns, TheOutletHubLooksUpThroughItsBranchStore) {
  auto link = std::make_shared<FakeHub>();
  ServerInvoice inv = server_invoice("T2-000007", {{1, "A", "2", "5.00"}});
  // Marks an invoice which the branch holds but the ERP server does not yet have; the local id is
  // the one given by the till that sold it.
  inv.branch_only = true;
  inv.tavelo_local_id = "other-till-sale";
  link->hold(inv);
  auto hub = restart_as("hub", link);
  ASSERT_TRUE(hub);
  auto found = hub->find_invoice_for_return("T2-000007");
  ASSERT_TRUE(found) << found.error().message;
  // The result counts as a server invoice although it came from the branch store, and it is cached
  // in the same way.
  EXPECT_TRUE(found->from_server);
  EXPECT_TRUE(hub->cached_return("T2-000007"));
  EXPECT_EQ(hub->find_invoice_for_return("T2-000008").error(), error::not_found("Invoice T2-000008 was not found"));
  // The hub answers from its own link alone, for the number it finds and for the one it does not.
  EXPECT_EQ(lookups(), 0u);
  EXPECT_EQ(link->calls(), (std::vector<std::string>{"lookup T2-000007", "lookup T2-000008"}));
}

TEST_F(Returns, ATypedNumberIsCheckedBeforeAnyLookUp) {
  // One character over the limit of 140.
  const std::string long_number(141, '7');
  EXPECT_EQ(app().find_invoice_for_return(long_number).error(),
            error::validation("Invoice number is limited to 140 characters"));
  EXPECT_EQ(app().find_invoice_for_return("T1\x01").error(), error::validation("Invoice number contains invalid characters"));
  // Blanks are removed first, so a field with nothing else in it counts as empty.
  EXPECT_EQ(app().find_invoice_for_return("  ").error(), error::validation("Invoice number is required"));
  EXPECT_EQ(lookups(), 0u);
}

TEST_F(Returns, AnInvoiceNotOnThisTillIsAskedOfTheServer) {
  const std::string unreachable = "Invoice T9-000001 is not on this till and the server is not reachable";
  struct Case {
    const char* what;
    std::optional<FakeReply> reply;
    CoreError expected;
  };
  // A null message is a real answer and means that the invoice does not exist. A 503 and a
  // time-out are no answer at all, so both get the text that says the server is not reachable.
  const std::vector<Case> cases = {
      {"null", std::nullopt, error::not_found("Invoice T9-000001 was not found")},
      {"503", FakeReply::text(503, "busy"), error::not_found(unreachable)},
      {"time-out", FakeReply::message(json::Value()).after(std::chrono::milliseconds(1500)),
       error::not_found(unreachable)},
  };
  for (const auto& c : cases) {
    // The round before may have set the status to offline, and then nothing would be sent. Setting
    // it again makes every case start from a till that believes it is online.
    app().sync().set_online(true);
    reply(c.reply);
    EXPECT_EQ(app().find_invoice_for_return("T9-000001").error(), c.expected) << c.what;
  }
  app().sync().set_online(true);
  // A 500 shows that the server is there but failed, so the error keeps the kind Server and is not
  // reported as an invoice that could not be found.
  reply(FakeReply::text(500, "boom"));
  auto failed = app().find_invoice_for_return("T9-000001");
  EXPECT_EQ(failed.error().kind, ErrorKind::Server) << failed.error().message;

  // Once the status says offline, nothing is sent.
  app().sync().set_online(false);
  // Taken after the earlier requests, so the comparison shows that the last call added none.
  const std::size_t before = lookups();
  EXPECT_EQ(app().find_invoice_for_return("T9-000001").error(), error::not_found(unreachable));
  EXPECT_EQ(lookups(), before);
}

TEST_F(Returns, AServerInvoiceIsCachedUnderItsOwnName) {
  ServerInvoice inv = server_invoice("ACC-SINV-0099", {{1, "A", "3", "4.00"}});
  // Differs from the server's name on purpose: the cache is keyed by the name, not by this number
  // or by what was typed.
  inv.tavelo_offline_number = "T9-000001";
  serve(inv);
  auto found = app().find_invoice_for_return("acc-sinv-0099");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->from_server);
  EXPECT_EQ(found->erp_name, "ACC-SINV-0099");
  EXPECT_EQ(found->lines[0].returnable_qty, "3");
  EXPECT_TRUE(app().cached_return("ACC-SINV-0099"));
  // The cache compares names exactly. Later steps have to use the spelling found in erp_name and
  // not the cashier's.
  EXPECT_FALSE(app().cached_return("acc-sinv-0099"));
}

TEST_F(Returns, AFetchTellsTheSyncStatusWhetherTheServerAnswered) {
  serve(server_invoice("ACC-SINV-0001", {{1, "A", "1", "4.00"}}));
  // A direct fetch goes out even while the status says offline, unlike find_invoice_for_return(),
  // and an answer turns the status back to online.
  app().sync().set_online(false);
  ASSERT_TRUE(app().fetch_server_invoice("ACC-SINV-0001"));
  EXPECT_TRUE(app().is_online());
  // A broken connection gives no answer, so the same call now has to take the status away again.
  reply(FakeReply::dropped());
  EXPECT_EQ(app().fetch_server_invoice("ACC-SINV-0001").error().kind, ErpError::Unreachable);
  EXPECT_FALSE(app().may_be_online());
  // With no transport at all the error has the wording of an unreachable server, so callers need
  // no special case for a till that was never connected.
  app().set_transport(nullptr);
  EXPECT_EQ(app().fetch_server_invoice("ACC-SINV-0001").error().display(), "server unreachable: not connected");
}

TEST(ReturnCache, KeepsTheNewestEntries) {
  ReturnCache cache(3);
  // A, B and C fill the three places. Storing A again renews it, which leaves B as the oldest, and
  // D then pushes B out. If a repeated put did not renew the entry, A would be the one to go.
  for (const char* name : {"A", "B", "C", "A", "D"}) {
    ServerInvoice inv;
    inv.name = name;
    inv.currency = std::string("copy of ") + name;
    cache.put(inv);
  }
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.get("B"));  // stored longest ago
  EXPECT_TRUE(cache.get("A") && cache.get("C") && cache.get("D"));
}

TEST_F(Returns, AnInvoiceDroppedFromTheCacheMustBeLookedUpAgain) {
  // The loop includes its upper bound, so one invoice more than the cache holds is served and
  // fetched. The first, ACC-SINV-0000, is the one that drops out.
  for (int i = 0; i <= static_cast<int>(kReturnCacheSize); ++i)
    serve(server_invoice(fmt::format("ACC-SINV-{:04}", i), {{1, "A", "1", "4.00"}}));
  for (int i = 0; i <= static_cast<int>(kReturnCacheSize); ++i)
    ASSERT_TRUE(app().fetch_server_invoice(fmt::format("ACC-SINV-{:04}", i)));
  EXPECT_FALSE(app().cached_return("ACC-SINV-0000"));
  ReturnInput in;
  in.server_source = true;
  in.source_server_name = "ACC-SINV-0000";
  in.lines = {{1, "1"}};
  // With no cached copy the plan fails with an offline error asking for a lookup, and does not
  // fetch the invoice by itself.
  EXPECT_EQ(quote(in, app().cached_return("ACC-SINV-0000")).error(),
            error::offline(std::string(service::returns::kNotLookedUp)));
  // The same input passes once the fetched copy is handed in, so only the missing copy stood in
  // the way.
  EXPECT_TRUE(quote(in, app().fetch_server_invoice("ACC-SINV-0000").value()));
}

TEST_F(Returns, AnotherTillsInvoiceComesFromTheHub) {
  EXPECT_EQ(app().branch_invoice("s-7").value(), std::nullopt);  // stand-alone: none
  // An underscore is not allowed in an id. The check comes even on a till with no hub to ask.
  EXPECT_EQ(app().branch_invoice("s_7").error(), error::validation("Invalid invoice id"));

  auto hub = std::make_shared<FakeHub>();
  auto paired = restart_as("terminal", hub);
  ASSERT_TRUE(paired);

  // The hub has no script yet and is therefore unreachable, which is an error: the till cannot
  // tell whether the invoice exists.
  EXPECT_EQ(paired->branch_invoice("s-7").error(),
            error::offline("This invoice is not on this till and the branch master is offline"));
  // Here the hub did answer, and "not found" becomes a success without a value. A refusal, as in
  // the next case, stays an error.
  hub->answer(std::unexpected(ErpError::not_found("Invoice not found")));
  EXPECT_EQ(paired->branch_invoice("s-7").value(), std::nullopt);
  hub->answer(std::unexpected(ErpError::rejected("No permission", "PermissionError", 403)));
  EXPECT_EQ(paired->branch_invoice("s-7").error().kind, ErrorKind::Server);

  // Stored only to obtain a genuine view. Turned into JSON it becomes the hub's answer, so the
  // test covers the way out to JSON and back.
  store({.local_id = "s-7", .number = "T2-000007", .lines = {{1, "A", "2", "5.00"}}});
  auto view = repo::invoice::load_view(conn(), "s-7").value();
  ASSERT_TRUE(view);
  json::Value answer = json::Value::object();
  answer.push_member("invoice", json::to_value(*view));
  answer.push_member("device_short", "T2");
  hub->answer(answer);
  // The blanks are removed before the id is sent.
  auto got = paired->branch_invoice(" s-7 ");
  ASSERT_TRUE(got && *got) << (got ? "none" : got.error().message);
  EXPECT_EQ((*got)->first.summary.offline_number, "T2-000007");
  EXPECT_EQ((*got)->second, "T2");
  // A number where text belongs: an answer that cannot be read is an error of the server, not an
  // invoice that is missing.
  hub->answer(tavelo_testing::parsed(R"({"invoice": {"localId": 5}})"));
  EXPECT_EQ(paired->branch_invoice("s-7").error().kind, ErrorKind::Server);
  EXPECT_EQ(hub->calls().front(), "hub.get_invoice s-7");
}

// ---- planning ----

TEST_F(Returns, PlanningChecksEveryLine) {
  std::vector<SoldLine> many;
  for (std::uint32_t i = 1; i <= 500; ++i) many.push_back({i, "A", "1", "1.00"});
  store({.local_id = "s-500", .number = "T1-000101", .lines = many});
  // The only line is number 5, so a plan that took the requested number for a position in the list
  // would fail here.
  store({.local_id = "s-1", .number = "T1-000102", .lines = {{5, "ITEM-1", "2", "3.00"}}});
  store({.local_id = "r-1", .number = "T1-000103", .lines = {{5, "ITEM-1", "1", "3.00"}}, .against = "s-1"});

  std::vector<ReturnLineInput> all;
  // A quantity of zero is allowed when planning, which lets a form send all its lines while the
  // cashier has chosen none.
  for (std::uint32_t i = 1; i <= 500; ++i) all.push_back({i, "0"});
  EXPECT_EQ(error_of(quote(local_return("s-500", all))), "ok");
  all.push_back({1, "0"});
  EXPECT_EQ(error_of(quote(local_return("s-500", all))), "Too many return lines");

  struct Case {
    std::vector<ReturnLineInput> lines;
    std::string expected;
  };
  // Two were sold and one went back, so "1" passes and "2" does not. Quantities may have six
  // decimals: 0.5000000 passes because its last digits are zeros, while 0.5000001 needs a seventh.
  // A line given twice is refused even when the sum of 0.6 would fit.
  const std::vector<Case> cases = {
      {{{5, "0.5"}, {5, "0.1"}}, "Line 5 listed twice"},
      {{{5, "0.5000000"}}, "ok"},
      {{{5, "0.5000001"}}, "Line 5: invalid return quantity"},
      {{{5, "-1"}}, "Line 5: invalid return quantity"},
      {{{5, "1"}}, "ok"},
      {{{5, "2"}}, "Line 5 (ITEM-1): only 1 can be returned"},
      {{{4, "1"}}, "Line 4 is not on the original invoice"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(quote(local_return("s-1", c.lines))), c.expected) << c.expected;
}

TEST_F(Returns, TheReturnedQuantityCountsTheServersFigureAndUnsyncedReturns) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{5, "ITEM-1", "5", "2.00"}}, .erp_name = "ACC-SINV-0005"});
  store({.local_id = "r-1", .number = "T1-000102", .lines = {{5, "ITEM-1", "1", "2.00"}}, .against = "s-1",
         .sync_state = "synced"});
  store({.local_id = "r-2", .number = "T1-000103", .lines = {{5, "ITEM-1", "1", "2.00"}}, .against = "s-1"});
  ServerInvoice copy = server_invoice("ACC-SINV-0005", {{5, "ITEM-1", "5", "2.00"}});
  // The server's 3 already include r-1, which is synced, but not the queued r-2. That leaves 5 - 3
  // - 1 = 1. Counting r-1 again would leave 0, and leaving out r-2 would allow 2.
  copy.items[0].returned_qty = dec("3");
  EXPECT_EQ(error_of(quote(local_return("s-1", {{5, "2"}}), copy)), "Line 5 (ITEM-1): only 1 can be returned");
  EXPECT_EQ(error_of(quote(local_return("s-1", {{5, "1"}}), copy)), "ok");
  // Without the server's figure only this till's returns count.
  EXPECT_EQ(error_of(quote(local_return("s-1", {{5, "3"}}))), "ok");
}

TEST_F(Returns, ASalePaidWithLoyaltyIsReturnedFromTheServer) {
  // The whole return is planned, yet it is refused before any quantity matters, because this till
  // does not give points back.
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "1", "2.00"}}, .loyalty_points = 10});
  EXPECT_EQ(error_of(quote(local_return("s-1", {{1, "1"}}))),
            "Return this invoice from tavelo erp: it was partly paid with loyalty points");
}

TEST_F(Returns, TheCreditToTheAccountFollowsWhatIsLeftOnIt) {
  // The sale put 100.00 on the account and r-1 took 30.00 off again, so 70.00 of it is left. The
  // figures below turn on that 70.00.
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "10", "10.00"}}, .erp_name = "ACC-SINV-0007",
         .on_account_minor = 10000, .customer = "CUST-1"});
  store({.local_id = "r-1", .number = "T1-000102", .lines = {{1, "A", "3", "10.00"}}, .on_account_minor = 3000,
         .customer = "CUST-1", .against = "s-1"});
  auto in = [](std::string qty, std::optional<std::string> credit) {
    ReturnInput r = local_return("s-1", {{1, std::move(qty)}});
    r.credit_to_account = std::move(credit);
    return r;
  };
  auto fifty = quote(in("5", std::nullopt));
  ASSERT_TRUE(fifty) << fifty.error().message;
  // With no credit asked for, the whole 50.00 goes to the account.
  EXPECT_EQ(*fifty, (retail::ReturnCredit{"50.00", "50.00", "0.00", "0.00", true, true}));
  // Seven units are the most that can go back, and their 70.00 is exactly what is left on the
  // account, so nothing lies over it.
  auto eighty = quote(in("7", std::nullopt));
  ASSERT_TRUE(eighty) << eighty.error().message;
  EXPECT_EQ(eighty->total, "70.00");
  EXPECT_EQ(eighty->over_on_account, "0.00");

  // Eight units are no longer returnable (3 went back); the split itself
  // is shown on the resolved source.
  auto src = service::returns::resolve_local(conn(), "s-1", std::nullopt);
  ASSERT_TRUE(src);
  struct Case {
    std::string total;
    std::optional<std::string> credit;
    bool cash_allowed;
    std::string expected;
  };
  // With no credit given, the full total is credited and the part above 70.00 is reported: 80
  // gives 80.00 and 10.00 over. A credit typed in is stricter: 75.00 is refused for passing 70.00,
  // and 40.00 of 50 only passes when cash is allowed. The last case, 81, breaks two limits and is
  // measured against the return first.
  const std::vector<Case> cases = {
      {"50", std::nullopt, false, "50.00/0.00"},
      {"80", std::nullopt, false, "80.00/10.00"},
      {"50", "40.00", false,
       "Credit to account is less than the part of this invoice still on the customer's account (50.00): that part "
       "cannot go back in cash"},
      {"50", "40.00", true, "40.00/0.00"},
      {"80", "75.00", false, "Credit to account is more than is left of this invoice on the customer's account (70.00)"},
      {"80", "-1", false, "Credit to account must not be negative"},
      {"80", "81", true, "Credit to account is more than the return"},
  };
  for (const auto& c : cases) {
    auto split = service::returns::credit_split(*src, c.credit, dec(c.total), 2, c.cash_allowed);
    const std::string got = split ? money::fmt(split->credited, 2) + "/" + money::fmt(split->over_on_account, 2)
                                  : split.error().message;
    EXPECT_EQ(got, c.expected) << c.total << " " << c.credit.value_or("none");
  }
}

TEST_F(Returns, TheSettlementProbeCountsOnlyOpenReturns) {
  // Three returns of 10.00, 20.00 and 40.00 follow, one queued, one synced and one refused, so
  // each sum in the probe shows which states it takes in.
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "10", "10.00"}}, .erp_name = "ACC-SINV-0007",
         .on_account_minor = 10000, .customer = "CUST-1"});
  store({.local_id = "r-1", .number = "T1-000102", .lines = {{1, "A", "1", "10.00"}}, .on_account_minor = 1000,
         .customer = "CUST-1", .against = "s-1"});
  store({.local_id = "r-2", .number = "T1-000103", .lines = {{1, "A", "2", "10.00"}}, .on_account_minor = 2000,
         .customer = "CUST-1", .against = "s-1", .sync_state = "synced"});
  store({.local_id = "r-3", .number = "T1-000104", .lines = {{1, "A", "4", "10.00"}}, .on_account_minor = 4000,
         .customer = "CUST-1", .against = "s-1", .sync_state = "refused"});
  auto probe = PosApp::settle_return_credit(conn(), local_return(" s-1 ", {{1, "2"}}), std::nullopt);
  ASSERT_TRUE(probe) << probe.error().message;
  // Only the queued r-1 is open. The synced r-2 joins it in the credited sum, 1000 + 2000 = 3000,
  // and the planned two units come to 2000.
  EXPECT_EQ(probe->open_credited_minor, 1000);
  EXPECT_EQ(probe->credited_minor, 3000);  // refused returns never count
  EXPECT_EQ(probe->return_total_minor, 2000);
  EXPECT_EQ(probe->on_account_minor, 10000);
  EXPECT_EQ(probe->server_name, "ACC-SINV-0007");
  EXPECT_FALSE(probe->server_source);
  EXPECT_EQ(PosApp::settle_return_credit(conn(), local_return("s_1", {}), std::nullopt).error(),
            error::validation("Invalid invoice id"));
  // Nothing chosen is a valid plan of 0.00, but it must not claim to go wholly to the account,
  // since there is nothing to credit.
  auto empty = quote(local_return("s-1", {{1, "0"}}));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty->total, "0.00");
  EXPECT_FALSE(empty->whole_to_account);
}

// ---- submission ----

class Submission : public Returns {};

TEST_F(Submission, ARefundIsStoredQueuedAuditedAndOpensTheDrawer) {
  store({.local_id = "s-1", .number = "T1-000042", .lines = {{2, "B", "3", "4.00"}, {5, "A", "2", "10.00"}}});
  // The lines come in another order than they were sold in, and the mode has blanks around it. The
  // refund is 1 x 10.00 + 2 x 4.00 = 18.00.
  ReturnInput in = local_return("s-1", {{5, "1"}, {2, "2"}}, "  Cash A ");
  in.reason = "Cold";
  auto r = submit(in);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->summary.offline_number, "T1-000001");
  EXPECT_TRUE(r->summary.is_return);
  EXPECT_EQ(r->summary.grand_total, "-18.00");
  // The refund is a payment with a negative amount, not a positive one under another type.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice_payment p JOIN sales_invoice s ON s.local_id = p.invoice_local_id "
                  "WHERE s.is_return = 1 AND p.amount_minor = -1800"),
            1);
  auto against = conn().query_text(
      "SELECT group_concat(line_no || ':' || against_line_no, ',') FROM sales_invoice_item WHERE invoice_local_id = ?1",
      r->summary.local_id);
  EXPECT_EQ(**against, "1:5,2:2");

  // A sale the server has not named: the document carries its local id.
  auto doc = conn().query_text("SELECT payload_json FROM sync_outbox WHERE aggregate_local_id = ?1", r->summary.local_id);
  ASSERT_TRUE(doc && *doc);
  auto payload = json::parse(**doc).value();
  EXPECT_EQ(payload.find("return_against_local_id")->as_string(), "s-1");
  EXPECT_TRUE(payload.find("return_against")->is_null());
  EXPECT_EQ(payload.find("payments")->as_array().size(), 1u);

  auto audit = conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'return_submitted'");
  auto detail = json::parse(**audit).value();
  // The total keeps the sign of the return, while the refunded and credited parts are given as
  // positive amounts.
  EXPECT_EQ(detail.find("total")->as_string(), "-18.00");
  EXPECT_EQ(detail.find("refunded")->as_string(), "18.00");
  EXPECT_EQ(detail.find("credited_to_account")->as_string(), "0.00");
  EXPECT_EQ(detail.find("against")->as_string(), "T1-000042");
  // Compared as text, because this also fixes the order of the keys, which comparing parsed values
  // would not.
  EXPECT_TRUE((*audit)->starts_with(R"({"against":"T1-000042","credited_by_default":false,)")) << **audit;
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'approval_used'"), 1);

  // One kick for the cash handed out, and its audit row says that a return was the reason.
  EXPECT_EQ(drawer_->count(), 1u);
  auto kicked = conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'drawer_opened'");
  ASSERT_TRUE(kicked && *kicked);
  EXPECT_NE((*kicked)->find(R"("reason":"return")"), std::string::npos) << **kicked;
}

TEST_F(Submission, RefundModesMustBeTheProfiles) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "1", "4.00"}}});
  auto r = submit(local_return("s-1", {{1, "1"}}, "Voucher"));
  EXPECT_EQ(r.error(), error::validation("Mode of payment \"Voucher\" is not allowed on this POS Profile"));
  // Planning accepts a quantity of zero, but submitting a return in which nothing is chosen is
  // refused.
  EXPECT_EQ(submit(local_return("s-1", {{1, "0"}})).error(), error::validation("Select at least one line to return"));
}

TEST_F(Submission, AReturnWhollyToTheAccountHasNoPayment) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "10", "10.00"}}, .erp_name = "ACC-SINV-0007",
         .on_account_minor = 10000, .customer = "CUST-1"});
  // The server knows the sale too, so the submission can work with its copy. The name below must
  // match the stored one exactly.
  serve(server_invoice("ACC-SINV-0007", {{1, "A", "10", "10.00"}}));
  ReturnInput in = local_return("s-1", {{1, "5"}});
  in.source_server_name = "ACC-SINV-0007";
  // Cash is not allowed here, and none is needed: 50.00 lies within the 100.00 on the account.
  auto r = submit(in, false);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->payments.empty());
  EXPECT_EQ(count("SELECT paid_amount_minor FROM sales_invoice WHERE is_return = 1"), 0);
  // The amount on account is stored positive although the return's quantities and total are
  // negative; the document sends it the same way as credit_offset.
  EXPECT_EQ(count("SELECT on_account_minor FROM sales_invoice WHERE is_return = 1"), 5000);
  auto doc = conn().query_text("SELECT payload_json FROM sync_outbox WHERE aggregate_local_id = ?1", r->summary.local_id);
  auto payload = json::parse(**doc).value();
  EXPECT_TRUE(payload.find("payments")->as_array().empty());
  EXPECT_EQ(payload.find("credit_offset")->as_string(), "50.00");
  // The server has named this sale, so the document refers to it by that name.
  EXPECT_EQ(payload.find("return_against")->as_string(), "ACC-SINV-0007");
  // Nothing was paid out, so the drawer stays shut.
  EXPECT_EQ(drawer_->count(), 0u);
}

TEST_F(Submission, OnTheOutletHubTheSaleAndItsReturnAreCopiedIntoTheBranchStore) {
  till_.item(tavelo_testing::TestItem("A", "10.00"));
  // Sells three units through the app, so that unlike store() it draws a number, writes an outbox
  // row and relays stock. On failure it returns an empty id after recording the error.
  auto sell_one = [&] {
    types::SaleInput s;
    s.cart.lines = {tavelo_testing::cart_line("A", "3")};
    s.payments = {{"Cash A", "100", {}, {}}};
    auto sold = app().sell(s, json::Value(), {});
    EXPECT_TRUE(sold) << sold.error().message;
    return sold ? sold->summary.local_id : std::string();
  };
  // Not the hub: nothing is copied.
  const std::string before = sell_one();
  ASSERT_TRUE(submit(local_return(before, {{1, "1"}})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 0);

  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_relay_log"), 0);

  // Changed in the row under the running app, with no restart: the next sale already has to act as
  // the hub's.
  ASSERT_TRUE(conn().execute("UPDATE device_profile SET role = 'hub' WHERE id = 1"));
  // The warehouse is taken from a sold line, so that the stock of 20 is for the place the sales
  // draw from.
  ASSERT_TRUE(conn().exec("INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) "
                          "SELECT 'S-A', 'A', warehouse, '20', 'x' FROM sales_invoice_item LIMIT 1"));
  // Reads the quantity last relayed for this item, or "none" when nothing was relayed.
  auto relayed = [&] {
    return conn()
        .query_text("SELECT json_extract(record_json, '$.actual_qty') FROM hub_relay_log WHERE entity = 'stock' "
                    "AND name = 'S-A'")
        .value()
        .value_or("none");
  };
  const std::string sold = sell_one();
  // 20 less the unsynced 3 - 1 of the till's time on its own and the 3 now.
  EXPECT_EQ(relayed(), "15");
  auto r = submit(local_return(sold, {{1, "2"}}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(relayed(), "17");  // the return brings 2 back
  // The second relay replaced the first, so the log holds one stock row with the latest figure.
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_relay_log WHERE entity = 'stock'"), 1);
  // Joins each copy to its outbox row and to the device, so one string shows that the copy has the
  // same event id and device as the original. The numbers start at 3 because the sale and return
  // made before the role changed took 1 and 2 and were not copied.
  const std::string copies = conn()
                                 .query_text(
                                     "SELECT group_concat(b.offline_number || '|' || b.is_return || '|' || "
                                     "COALESCE(b.return_against_local_id, '-') || '|' || b.sync_state || '|' || "
                                     "(b.event_id = o.event_id) || '|' || (b.device_id = d.device_id), ' ') FROM "
                                     "(SELECT * FROM branch_invoice ORDER BY offline_number) b "
                                     "JOIN sync_outbox o ON o.aggregate_local_id = b.local_id "
                                     "JOIN device_profile d ON d.id = 1")
                                 .value()
                                 .value_or("<none>");
  EXPECT_EQ(copies, "T1-000003|0|-|queued|1|1 T1-000004|1|" + sold + "|queued|1|1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line"), 0);  // the hub's own stock is read from its invoices
  auto returned = repo::branch::returned_by_line(conn(), sold, std::nullopt, std::nullopt);
  ASSERT_TRUE(returned) << returned.error().message;
  EXPECT_EQ(returned->at(1), dec("2"));
}

TEST_F(Submission, AReturnOfAnUnsentSaleWaitsForItsEvent) {
  till_.item(tavelo_testing::TestItem("A", "10.00"));
  // Sold through the app because store() writes no outbox row, and the return needs the sale's
  // event to wait for.
  auto sold = app().sell([] {
    types::SaleInput s;
    s.cart.lines = {tavelo_testing::cart_line("A", "2")};
    s.payments = {{"Cash A", "100", {}, {}}};
    return s;
  }(), json::Value(), {});
  ASSERT_TRUE(sold) << sold.error().message;
  auto r = submit(local_return(sold->summary.local_id, {{1, "1"}}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->summary.offline_number, "T1-000002");  // one counter for sales and returns
  // The return's event names the sale's event as the one it depends on, so that it is not sent
  // ahead of a sale the server does not know. The inequality rules out a row that depends on
  // itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox r JOIN sync_outbox s ON r.depends_on_event_id = s.event_id "
                  "WHERE r.aggregate_local_id != s.aggregate_local_id"),
            1);
}

TEST_F(Submission, AReturnOfAnotherTillsSaleNamesThatTillsLocalId) {
  ServerInvoice inv = server_invoice("T2-000007", {{1, "A", "2", "5.00"}});
  // The ERP server has no document under this name yet, so a return that quoted it as
  // return_against would point at nothing there. The selling till's local id is used in its place.
  inv.branch_only = true;
  inv.tavelo_local_id = "other-till-sale";
  inv.tavelo_offline_number = "T2-000007";
  serve(inv);
  // The lookup puts the copy in the cache; the return below then names only the server source and
  // no local id.
  ASSERT_TRUE(app().find_invoice_for_return("T2-000007"));
  ReturnInput in;
  in.server_source = true;
  in.source_server_name = "T2-000007";
  in.lines = {{1, "1"}};
  in.refund_mode = "Cash A";
  auto r = submit(in);
  ASSERT_TRUE(r) << r.error().message;
  auto doc = conn().query_text("SELECT payload_json FROM sync_outbox WHERE aggregate_local_id = ?1", r->summary.local_id);
  auto payload = json::parse(**doc).value();
  EXPECT_EQ(payload.find("return_against_local_id")->as_string(), "other-till-sale");
  EXPECT_TRUE(payload.find("return_against")->is_null());
}

TEST_F(Submission, AServerNameDifferingInCaseIsRefused) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "1", "4.00"}}, .erp_name = "ACC-SINV-0001"});
  ReturnInput in = local_return("s-1", {{1, "1"}});
  in.source_server_name = "acc-sinv-0001";
  // No approval is given, and still the name is what is refused, so this check comes before the
  // one for the approval. Unlike a lookup, a submission compares the name with its case.
  EXPECT_EQ(app().submit_return_inner(in, std::nullopt, true).error(),
            error::validation("The invoice to return does not match its name in tavelo erp"));
}

// The application's invoice extenders see each return once its rows are
// stored, inside its transaction: what one gives travels in the return's
// document, and a refusal stores nothing.
class SeeingReturns final : public extension::InvoiceExtender {
 public:
  explicit SeeingReturns(bool refuse) : refuse_(refuse) {}
  std::string_view name() const override { return "seen"; }
  Result<std::optional<json::Value>> extend(db::Connection& conn, const repo::invoice::NewInvoice& inv) const override {
    // An empty optional adds nothing to the document, so sales pass through untouched.
    if (!inv.is_return) return std::optional<json::Value>{};
    if (refuse_) return error::fail(error::validation("Conflict: the extender refuses"));
    // Uses the connection it is handed, which sees rows of the transaction that are not yet
    // committed. A count above zero proves that the lines were written before the extender ran.
    const auto rows = TRY(conn.query_int64("SELECT COUNT(*) FROM sales_invoice_item WHERE invoice_local_id = ?1",
                                           inv.local_id));
    json::Value seen = json::Value::object();
    seen.push_member("stored_rows", rows.value_or(0));
    seen.push_member("against", inv.return_against_local_id.value_or(""));
    return std::optional<json::Value>(std::move(seen));
  }

 private:
  bool refuse_;
};

TEST_F(Submission, TheExtendersSeeAReturnOnceItIsStoredInItsTransaction) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "2", "4.00"}, {2, "B", "1", "6.00"}}});
  // The refusal comes first, while the database holds no return, so the counts of zero can only be
  // met if its transaction was rolled back.
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "refused" : "taken");
    auto deps = till_.fixture().deps();
    deps.drawer = drawer_;
    // Extenders are given when an app is built, so each round starts its own app on the same
    // database.
    deps.extensions.invoice_extenders = {std::make_shared<SeeingReturns>(refuse)};
    auto started = PosApp::from_connection(till_.fixture().connect(), till_.fixture().info(), deps);
    ASSERT_TRUE(started) << started.error().message;
    PosApp& with = **started;
    ASSERT_TRUE(with.unlock("omar", "1357"));
    auto granted = with.approve_for(ApprovalAction::Return, "invoice s-1", "omar", "1357");
    ASSERT_TRUE(granted) << granted.error().message;
    auto r = with.submit_return_inner(local_return("s-1", {{1, "2"}, {2, "1"}}), *granted, true);
    if (refuse) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), error::validation("Conflict: the extender refuses"));
      EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 0);
      EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    auto doc = conn().query_text("SELECT payload_json FROM sync_outbox WHERE aggregate_local_id = ?1",
                                 r->summary.local_id);
    ASSERT_TRUE(doc && *doc);
    const auto document = json::parse(**doc);
    ASSERT_TRUE(document);
    const json::Value* ext = document->find("extensions");
    ASSERT_TRUE(ext);
    // The value travels under the extender's own name(). Its two keys were added in the other
    // order and come out sorted, which this text comparison relies on.
    EXPECT_EQ(json::to_string(*ext), R"({"seen":{"against":"s-1","stored_rows":2}})");
  }
}

TEST_F(Submission, AFailureInsideTheTransactionLeavesNothing) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "10", "10.00"}}, .on_account_minor = 10000,
         .customer = "CUST-1"});
  ReturnInput in = local_return("s-1", {{1, "5"}});
  // Asks for the whole refund in cash. The sale has no server name, so nobody can confirm what is
  // still owed, and it is refused even though submit() allows cash by default.
  in.credit_to_account = "0";  // not confirmed by the server
  auto r = submit(in);
  EXPECT_EQ(r.error(), error::validation("A return of a sale on account is credited to the account until the server "
                                         "confirms what is owed"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'return_submitted'"), 0);
  // The counter is rolled back with the rest, so a failed return leaves no gap in the numbers.
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_counter WHERE name = 'invoice_seq'"), 0);
}

// Several returns and the caller's own writes are one change: all of them
// stored, or none of them when any part refuses.
TEST_F(Submission, SeveralReturnsAndTheCallersWritesAreOneChange) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "2", "4.00"}}});
  store({.local_id = "s-2", .number = "T1-000102", .lines = {{1, "B", "1", "6.00"}}});
  auto first = approval("invoice s-1");
  auto second = approval("invoice s-2");
  ASSERT_TRUE(first && second);
  // Each return carries its own approval, because an approval is given for one invoice.
  const std::vector<ReturnRequest> both = {{local_return("s-1", {{1, "2"}}), *first},
                                           {local_return("s-2", {{1, "1"}}), *second}};
  // Looks at everything a submission can leave behind. given() must still find both approvals, so
  // the same requests can be tried again, and the drawer must not have opened for money that was
  // never refunded.
  const auto nothing_stored = [&] {
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type IN ('return_submitted', 'caller_wrote')"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_counter WHERE name = 'invoice_seq'"), 0);
    EXPECT_EQ(app().given({*first, *second}).size(), 2u);
    EXPECT_EQ(drawer_->count(), 0u);
  };
  std::vector<std::string> seen;
  // Makes a callback that notes the views, writes an audit row and only then refuses if told to,
  // so its own row must vanish as well.
  const auto caller = [&](bool refuse) {
    return [&seen, refuse](EventTx& events, const std::vector<types::InvoiceView>& views) -> Result<void> {
      seen.clear();
      for (const auto& v : views) seen.push_back(v.summary.offline_number + " " + v.summary.grand_total);
      // Written through the events' connection, which makes it part of the returns' transaction.
      TRY(repo::audit::record(events.conn(), "caller_wrote", "Test", "x", json::Value::object(), std::nullopt,
                              events.at()));
      if (refuse) return error::fail(error::validation("Conflict: the caller refuses"));
      return {};
    };
  };

  EXPECT_EQ(app().submit_returns_with(both, true, caller(true)).error(), error::validation("Conflict: the caller refuses"));
  // The callback ran after both returns had their numbers. Those numbers are given back by the
  // rollback, and the successful call further down gets the same two.
  EXPECT_EQ(seen, (std::vector<std::string>{"T1-000001 -8.00", "T1-000002 -6.00"}));
  nothing_stored();
  // A return refused in the database step refuses the others with it.
  std::vector<ReturnRequest> bad = both;
  bad[1].input.lines = {{1, "2"}};  // more than was sold
  // The first return is good and the caller would agree, yet the second takes both down.
  EXPECT_EQ(app().submit_returns_with(bad, true, caller(false)).error().kind, ErrorKind::Validation);
  nothing_stored();

  auto stored = app().submit_returns_with(both, true, caller(false));
  ASSERT_TRUE(stored) << stored.error().message;
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].summary.offline_number, "T1-000001");
  EXPECT_EQ((*stored)[1].summary.offline_number, "T1-000002");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'caller_wrote'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'approval_used'"), 2);
  EXPECT_EQ(app().given({*first, *second}).size(), 0u);
  EXPECT_EQ(drawer_->count(), 1u);  // once for the cash of both
}

TEST_F(Submission, ApprovalsComeBackOnEveryFailureBeforeTheCommit) {
  ServerInvoice inv = server_invoice("ACC-SINV-0050", {{1, "A", "2", "5.00"}});
  serve(inv);
  // Caches the copy which the last successful attempt falls back on.
  ASSERT_TRUE(app().find_invoice_for_return("ACC-SINV-0050"));
  ReturnInput in;
  in.server_source = true;
  in.source_server_name = "ACC-SINV-0050";
  in.lines = {{1, "1"}};
  in.refund_mode = "Cash A";
  auto granted = approval("invoice ACC-SINV-0050");
  ASSERT_TRUE(granted) << granted.error().message;

  reply(FakeReply::text(500, "boom"));  // the server fails in another way than unreachable
  EXPECT_EQ(app().submit_return_inner(in, *granted, true).error().kind, ErrorKind::Server);
  // The approval is back in the hands of the app, and the same one is used for the next attempts
  // without asking the manager again.
  EXPECT_EQ(app().given({*granted}).size(), 1u);

  reply(std::nullopt);
  // Fails later than the case before: the server answers, and the mode is refused when the return
  // is written.
  in.refund_mode = "Voucher";  // refused inside the database step
  EXPECT_EQ(app().submit_return_inner(in, *granted, true).error().kind, ErrorKind::Validation);
  EXPECT_EQ(app().given({*granted}).size(), 1u);

  // With the server unreachable the cached copy is used.
  reply(FakeReply::dropped());
  in.refund_mode = "Cash A";
  auto r = app().submit_return_inner(in, *granted, true);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(app().given({*granted}).size(), 0u);

  // An id that is not valid is refused before any source is read, and even that early failure must
  // not use up the approval.
  ReturnInput bad = local_return("bad_id", {{1, "1"}});
  auto other = approval("invoice bad_id");
  ASSERT_TRUE(other);
  EXPECT_EQ(app().submit_return_inner(bad, *other, true).error(), error::validation("Invalid invoice id"));
  EXPECT_EQ(app().given({*other}).size(), 1u);
}

TEST_F(Submission, AFailureAfterTheCommitStillAnswersTheStoredReturn) {
  store({.local_id = "s-1", .number = "T1-000101", .lines = {{1, "A", "1", "4.00"}}});
  // Blocks only the audit row saying that an approval was used, which is written after the return
  // is committed. The return's own audit row still passes.
  ASSERT_TRUE(conn().exec("CREATE TRIGGER no_used BEFORE INSERT ON audit_event WHEN NEW.event_type = 'approval_used' "
                          "BEGIN SELECT RAISE(ABORT, 'audit is full'); END"));
  // Must exist before the submission, or the warning would be logged unseen.
  tavelo_testing::LogCapture log;
  auto r = submit(local_return("s-1", {{1, "1"}}));
  // The goods and the money have changed hands by then, so an error here would invite a second
  // refund. The caller gets the stored return, and the lost audit row shows only in the log.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 1);
  EXPECT_TRUE(log.contains("approvals used but not recorded")) << fmt::format("{}", fmt::join(log.lines(), "\n"));
}

TEST(LeavesEstimate, OnlyWhenTheServerCouldNotAnswer) {
  // An estimate stands when the server could not judge: it was busy with a 503, it timed out, or
  // it does not have the method, which comes as a 404. A 500 or a validation error is a failure or
  // a verdict on this very request, and must be shown.
  EXPECT_TRUE(retail::leaves_estimate(ErpError::server(503, "busy")));
  EXPECT_FALSE(retail::leaves_estimate(ErpError::server(500, "boom")));
  EXPECT_TRUE(retail::leaves_estimate(ErpError::timeout()));
  EXPECT_TRUE(retail::leaves_estimate(ErpError::rejected("Failed to get method for command x", "DoesNotExistError", 404)));
  EXPECT_FALSE(retail::leaves_estimate(ErpError::rejected("Bad", "ValidationError", 417)));
}

}  // namespace
}  // namespace pos_core::app
