// Expenses on a started restaurant service: a real database and photo
// folder in a temporary directory, the fake clock and the outlet "Riyadh
// Main" (cash mode "Mode 0", "Mode 1" a bank mode).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "pos_core/base/base64.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"
#include "pos_core/json/canonical.hpp"
#include "restaurant_core/day/day_report.hpp"
#include "restaurant_core/expenses/host.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/pinning.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_photo_site.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace ex = pos_core::expenses;
namespace json = pos_core::json;
using error::ErrorCode;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// With 15 percent included in the price, 100 splits into 13.04 tax (100 × 15 / 115) and 86.96 net,
// the figures several tests expect.
constexpr std::string_view kTax = R"("tax":{"template":"Purchase VAT","rows":[{"account_head":"VAT - A","rate":"15"}]})";

// Mode 2 is made the service provider's mode, which keeps it out of the modes an expense may use.
// The day_open_required key is left out altogether when the rule is off, so those tests run on the
// default.
std::string settings(bool needs_pin, bool day_rule = false) {
  return std::string(R"({"enabled":1,"service_provider_mode":"Mode 2",)") +
         (day_rule ? R"("day_open_required":true,)" : "") + R"("expenses":{"enabled":true,"needs_pin_to_add":)" +
         (needs_pin ? "true" : "false") + "," + std::string(kTax) + "}}";
}

// Must match the user id and PIN that the fixture stores for the manager. The constant after it
// names the same user, so its refusal comes from the PIN alone.
const expenses::ExpenseApproval kManager{"mgr", "1357"};
const expenses::ExpenseApproval kWrongPin{"mgr", "9999"};

// The three leading bytes are the start of a JPEG file and the rest is filler, enough for the
// photo check though no real picture. The size must be at least 3, as the bytes are set by index.
// Different fills give different digests.
std::string jpeg(std::size_t size, char fill) {
  std::string bytes(size, fill);
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  bytes[2] = '\xFF';
  return bytes;
}

// Starts a fresh service for each test, with a cashier unlocked and a manager who can approve.
// Derived fixtures change the outlet through the constructor arguments, because the settings must
// be known before the service starts.
class Expenses : public ::testing::Test {
 protected:
  explicit Expenses(bool needs_pin = false, bool day_rule = false,
                    std::function<void(restaurant_core::service::Setup&)> adjust = {})
      : s_(settings(needs_pin, day_rule), std::move(adjust)) {
    auto added = r().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      const auto now = s_.clock().now();
      // FOOD has an Arabic name and GAS has none, so the tests can see both the translated name
      // and what is shown in its place.
      for (const char* record : {R"({"id":"FOOD","name":"FOOD","title":"Food","name_ar":"طعام"})",
                                 R"({"id":"GAS","name":"GAS","title":"Gas"})"})
        if (auto w = store::upsert_master(c, "expense_category", parsed(record), now); !w) return std::unexpected(error::to_core(w.error()));
      if (auto w = store::upsert_master(c, "expense_supplier",
                                        parsed(R"({"id":"FF","name":"FF","title":"Fresh Foods"})"), now); !w)
        return std::unexpected(error::to_core(w.error()));
      return {};
    });
    EXPECT_TRUE(added);
    // The users were written straight to the database, so the session is refreshed before the
    // unlock. From here sara is the acting user, whom the writing commands need.
    r().app().refresh_session();
    EXPECT_TRUE(r().app().unlock("sara", "2468"));
    // Lets work started by the set-up finish, so that it does not run into the test's own steps.
    s_.drain();
  }

  Restaurant& r() { return s_.restaurant(); }

  // The result is dereferenced unchecked, so the JSON must be readable even in cases meant to be
  // refused: their refusal has to come from the command, not from the reader.
  static ex::ExpenseInput input(std::string_view json_text) { return *ex::read_input(parsed(json_text)); }

  RestResult<ex::ExpenseView> add(std::string_view json_text,
                                  const std::optional<expenses::ExpenseApproval>& approval = std::nullopt) {
    return r().expense_add(input(json_text), approval);
  }

  // What the expense writes leave behind.
  std::string footprint() {
    // The four counts are expenses, paid-outs, queued events and audit rows, in that order. One
    // add gives "1|1|1|1", and a refusal on a fresh database must give "0|0|0|0".
    return std::to_string(s_.count("SELECT COUNT(*) FROM rest_expense")) + "|" +
           std::to_string(s_.count("SELECT COUNT(*) FROM shift_paid_out")) + "|" +
           std::to_string(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'POS Expense'")) + "|" +
           std::to_string(s_.count("SELECT COUNT(*) FROM audit_event WHERE entity_type = 'POS Expense'"));
  }

  std::filesystem::path photos() const { return s_.dir() / "expense-photos"; }

  Service s_;
};

// The typed 100 includes the tax, so the total stays 100.00 and the line is stored net, as 86.96.
constexpr std::string_view kVat100 =
    R"({"supplier":"FF","modeOfPayment":"Mode 0","withVat":true,"billNo":"B-7","lines":[{"category":"FOOD","amount":"100"}]})";

TEST_F(Expenses, AnAddBooksThePaidOutTheEventAndTheAuditInOneGo) {
  auto v = add(kVat100);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->net, "86.96");
  EXPECT_EQ(v->tax, "13.04");
  EXPECT_EQ(v->total, "100.00");
  EXPECT_EQ(v->supplier_name, "Fresh Foods");
  EXPECT_EQ(v->user_name, "Sara");
  EXPECT_TRUE(v->cash);
  EXPECT_TRUE(v->editable);
  EXPECT_EQ(v->sync_state, "queued");
  EXPECT_EQ(v->lines.at(0).category_name, "Food");
  // Seven characters are compared: EXP-, the device's short name T1 and a dash. What follows is
  // new for each expense.
  EXPECT_EQ(v->local_id.substr(0, 7), "EXP-T1-");
  EXPECT_EQ(footprint(), "1|1|1|1");
  // The paid-out takes the full 100.00, tax included, as 10000 minor units at two decimals.
  EXPECT_EQ(s_.text("SELECT mode_of_payment || '|' || amount_minor || '|' || cancelled FROM shift_paid_out"),
            "Mode 0|10000|0");
  EXPECT_EQ(s_.text("SELECT label || '|' || operation FROM sync_outbox WHERE aggregate_type = 'POS Expense'"),
            "Expense FF 100.00 \u00b7 submit|submit");
  // The queued line carries the net amount, not the 100 that was typed; the tax is left to the
  // named template.
  EXPECT_EQ(s_.text("SELECT json_extract(payload_json, '$.tax_template') || '|' || "
                    "json_extract(payload_json, '$.lines[0].amount') FROM sync_outbox WHERE aggregate_type = 'POS Expense'"),
            "Purchase VAT|86.96");
  EXPECT_EQ(s_.text("SELECT event_type FROM audit_event WHERE entity_type = 'POS Expense'"), "expense_added");
  // The shift was opened for the acting user in the same transaction.
  EXPECT_EQ(s_.text("SELECT cashier FROM shift WHERE local_id = '" + v->shift_local_id + "'"), "sara");
}

TEST_F(Expenses, RefusalsLeaveNothingBehind) {
  struct Case {
    const char* name;
    const char* input;
    ErrorCode code;
    const char* message;
  };
  // Each input can be read but breaks one rule: a mode reserved for the provider, an empty list of
  // lines, and photo bytes that do not begin like a JPEG.
  const Case cases[] = {
      {"provider mode", R"({"modeOfPayment":"Mode 2","lines":[{"category":"FOOD","amount":"1"}]})",
       ErrorCode::Validation, "Mode 2 is not a mode of payment of this outlet"},
      {"no lines", R"({"modeOfPayment":"Mode 0","lines":[]})", ErrorCode::Validation,
       "Choose what the expense was for"},
      {"photo not a JPEG", R"({"modeOfPayment":"Mode 0","photo":"iVBORw0KGgo=","lines":[{"category":"FOOD","amount":"1"}]})",
       ErrorCode::Validation, "The bill photo must be a JPEG picture"},
  };
  for (const auto& c : cases) {
    auto v = add(c.input);
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error(), RestError(c.code, c.message)) << c.name;
    // Counted after every case, so a leftover is blamed on the input that caused it.
    EXPECT_EQ(footprint(), "0|0|0|0") << c.name;
  }
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM shift"), 0);  // the opened shift rolled back too
  // This outlet does not ask for a PIN on an add, yet a wrong one is refused rather than ignored.
  EXPECT_EQ(r().expense_add(input(kVat100), kWrongPin).error().kind, ErrorCode::Auth);
  EXPECT_EQ(footprint(), "0|0|0|0");
}

TEST_F(Expenses, AnEditAmendsAfterTheUnsentSubmitAndRewritesThePaidOut) {
  const auto added = add(kVat100);
  ASSERT_TRUE(added);
  const std::string id = added->local_id;
  // Both amounts include the tax: 30 / 1.15 gives 26.09 and 70 / 1.15 gives 60.87, together the
  // same 86.96 net as before. The total stays 100.00, so a changed paid-out shows in its mode and
  // not in its amount.
  const auto changed_input = input(R"({"modeOfPayment":"Mode 1","lines":[{"category":"FOOD","amount":"30"},
                                       {"category":"GAS","amount":"70"}],"withVat":true})");
  // The refused edits come before the accepted one, so the later checks also show that they left
  // no amend event or audit row of their own.
  EXPECT_EQ(r().expense_edit(id, changed_input, std::nullopt).error(),
            RestError(ErrorCode::Permission, "A manager's PIN is needed to change or delete an expense"));
  EXPECT_EQ(r().expense_edit("EXP-none", changed_input, kManager).error(),
            RestError(ErrorCode::NotFound, "Expense not found"));
  auto v = r().expense_edit(id, changed_input, kManager);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->approved_by, "mgr");
  EXPECT_FALSE(v->cash);
  EXPECT_EQ(v->lines.at(0).amount, "26.09");
  EXPECT_EQ(v->lines.at(1).amount, "60.87");
  EXPECT_EQ(v->business_date, added->business_date);
  // The query has no filter because one row is expected: an edit rewrites the paid-out and does
  // not add a second.
  EXPECT_EQ(s_.text("SELECT mode_of_payment || '|' || amount_minor FROM shift_paid_out"), "Mode 1|10000");
  // SQLite gives 1 for a true comparison. The amend must name the submit as the event it depends
  // on, otherwise it could reach the server before the expense exists there.
  EXPECT_EQ(s_.text("SELECT a.depends_on_event_id = s.event_id FROM sync_outbox a, sync_outbox s "
                    "WHERE a.operation = 'amend' AND s.operation = 'submit'"),
            "1");
  EXPECT_EQ(s_.text("SELECT json_extract(detail_json, '$.before.mode_of_payment') || '|' || "
                    "json_extract(detail_json, '$.after.mode_of_payment') || '|' || "
                    "json_extract(detail_json, '$.approved_by') FROM audit_event WHERE event_type = 'expense_changed'"),
            "Mode 0|Mode 1|mgr");
}

TEST_F(Expenses, ADeleteCancelsThePaidOutOnceWithItsReason) {
  const auto added = add(kVat100);
  ASSERT_TRUE(added);
  const std::string id = added->local_id;
  // Once trimmed, " x " has one character, below the minimum of three. The delete is refused and
  // the expense stays live for the next step.
  EXPECT_EQ(r().expense_delete(id, " x ", kManager).error(),
            RestError(ErrorCode::Validation, "Give the reason for deleting the expense (3 to 140 characters)"));
  // The outer spaces go and the inner run shrinks to one, leaving "ab cd" with five characters.
  auto v = r().expense_delete(id, "  ab   cd ", kManager);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->status, "cancelled");
  EXPECT_FALSE(v->editable);
  // The day is still open, so editable is false because of the deletion and not because the day
  // was closed.
  EXPECT_TRUE(v->day_open);
  EXPECT_EQ(s_.count("SELECT cancelled FROM shift_paid_out"), 1);
  EXPECT_EQ(s_.text("SELECT json_extract(payload_json, '$.reason') FROM sync_outbox WHERE operation = 'cancel'"),
            "ab cd");
  EXPECT_EQ(r().expense_delete(id, "again please", kManager).error(),
            RestError(ErrorCode::Validation, "This expense was deleted"));
  EXPECT_EQ(r().expense_edit(id, input(kVat100), kManager).error(),
            RestError(ErrorCode::Validation, "This expense was deleted"));
  // One submit and one cancel: the refused second delete and the refused edit queued nothing.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'POS Expense'"), 2);
  // A deleted expense stays in the list with its new status; it is cancelled, not removed.
  auto list = r().expense_list();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).status, "cancelled");
}

TEST_F(Expenses, APhotoIsStagedInTheTransactionAndPutInPlaceAfterIt) {
  const std::string first = jpeg(4000, 'a');
  // The photo text has a space before it and an escaped newline after it, so this add also shows
  // that surrounding whitespace is accepted.
  auto v = add(std::string(R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"5"}],"photo":" )") +
               pos_core::base64::encode(first) + "\\n\"}");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->photo, "pending");
  const auto file = photos() / pos_core::expenses::photos::file_name(v->local_id);
  // Bill photos are private to the account that runs the till: the folder is open to its owner
  // alone, and so is the file.
  EXPECT_EQ(tavelo_testing::mode_of(photos()), 0700);
  EXPECT_EQ(tavelo_testing::mode_of(file), 0600);
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(file), first);
  // The stored digest is taken from the decoded bytes, not from the base64 text. The photo round
  // later checks the file against it.
  EXPECT_EQ(s_.text("SELECT photo_sha256 FROM rest_expense"), pos_core::json::canonical::sha256_hex(first));
  // Pretends that earlier uploads failed, so the two edits below can show whether the count is
  // kept or reset.
  s_.exec("UPDATE rest_expense SET photo_attempts = 7, photo_error = 'server said no'");

  // An edit without a photo keeps it; one with a new photo starts again.
  ASSERT_TRUE(r().expense_edit(v->local_id, input(R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"6"}]})"),
                               kManager));
  EXPECT_EQ(s_.text("SELECT photo_attempts || '|' || photo_error FROM rest_expense"), "7|server said no");
  const std::string second = jpeg(3000, 'b');
  ASSERT_TRUE(r().expense_edit(v->local_id,
                               input(std::string(R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"6"}],"photo":")") +
                                     pos_core::base64::encode(second) + "\"}"),
                               kManager));
  EXPECT_EQ(s_.text("SELECT photo_attempts || '|' || COALESCE(photo_error, 'none') FROM rest_expense"), "0|none");
  // The file name depends on the local id alone, so the second photo replaces the first under the
  // same name.
  EXPECT_EQ(read(file), second);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(photos())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no staged file left behind
}

TEST_F(Expenses, TheDayReportCountsTheShiftsLiveExpenses) {
  // Two of the three lines share a category, to show that the report names it once. The lines add
  // up to 12.50 + 1 + 1 = 14.50.
  auto cash = add(R"({"payeeName":"Ali","modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"12.50"},{"category":"GAS","amount":"1"},{"category":"FOOD","amount":"1"}]})");
  auto bank = add(std::string(R"({"supplier":"FF","modeOfPayment":"Mode 1","lines":[{"category":"GAS","amount":"4"}],"photo":")") +
                  pos_core::base64::encode(jpeg(3000, 'c')) + "\"}");
  // Deleted before the report is made, so its 9 must be missing from the total: 14.50 cash and
  // 4.00 bank give 18.50, where 27.50 would mean that it was counted.
  auto gone = add(R"({"modeOfPayment":"Mode 0","lines":[{"category":"GAS","amount":"9"}]})");
  ASSERT_TRUE(cash && bank && gone);
  ASSERT_TRUE(r().expense_delete(gone->local_id, "typed twice", kManager));
  auto section = r().db([&](pos_core::db::Connection& c) -> RestResult<day_report::ExpenseSection> {
    auto profile = TRY(pos_core::repo::profile::load(c));
    return day_report::expense_lines(c, *profile, cash->shift_local_id, 2);
  });
  ASSERT_TRUE(section) << section.error().message;
  ASSERT_EQ(section->lines.size(), 2u);
  EXPECT_EQ(section->total, *pos_core::Decimal::from_text("18.50"));
  const auto& first = section->lines[0];
  EXPECT_EQ(first.paid_to, "Ali");
  EXPECT_EQ(first.categories, "FOOD, GAS");
  // GAS has no Arabic name and appears as it is, and the separator is the Arabic comma.
  EXPECT_EQ(first.categories_ar, "طعام، GAS");
  // The printed number is shortened from the local id: the first six characters, a dash, then the
  // six that follow the id's second dash.
  EXPECT_EQ(first.expense_no, cash->local_id.substr(0, 6) + "-" + cash->local_id.substr(7, 6));
  EXPECT_TRUE(first.cash);
  EXPECT_FALSE(first.has_photo);
  EXPECT_EQ(section->lines[1].paid_to, "Fresh Foods");
  EXPECT_FALSE(section->lines[1].cash);
  EXPECT_TRUE(section->lines[1].has_photo);
  // A line of a report stored before the photo mark reads as without one.
  auto stored = json::read_text<day_report::ExpenseLine>(
      R"({"localId":"E1","expenseNo":"E1","paidTo":null,"billNo":null,"categories":"FOOD","categoriesAr":"طعام",)"
      R"("modeOfPayment":"Mode 0","cash":true,"amount":"1.00"})");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE(stored->has_photo);
  // The amounts per mode must add up to the section's total, and the deleted expense is missing
  // here as well.
  EXPECT_EQ(section->by_mode, (std::vector<day_report::Amount>{{"Mode 0", "14.50"}, {"Mode 1", "4.00"}}));
}

TEST_F(Expenses, SetUpAndQuoteFollowTheOutlet) {
  auto setup = r().expense_setup();
  ASSERT_TRUE(setup);
  // Mode 2 does not appear, in line with the refusal an add gives for it.
  EXPECT_EQ(json::to_string(*setup->find("modes")),
            R"([{"modeOfPayment":"Mode 0","cash":true},{"modeOfPayment":"Mode 1","cash":false}])");
  EXPECT_EQ(json::to_string(*setup->find("categories")),
            R"([{"id":"FOOD","name":"Food","nameAr":"طعام","active":true},{"id":"GAS","name":"Gas","nameAr":null,"active":true}])");
  EXPECT_EQ(setup->find("cashMode")->as_string(), "Mode 0");
  // The spaces around the amount are accepted. Without a typed tax the quote works it out from the
  // outlet's rate, giving the same split as a real add.
  auto q = r().expense_quote(" 100 ", true, std::nullopt);
  ASSERT_TRUE(q);
  EXPECT_EQ(json::to_string(*q), R"({"net":"86.96","tax":"13.04","total":"100.00","taxes":[{"description":"","rate":"15","amount":"13.04"}]})");
  // Three decimals are refused at a precision of two, not rounded. The typed tax is no number
  // either, but the amount is the one reported.
  EXPECT_EQ(r().expense_quote("12.345", false, "x").error(),
            RestError(ErrorCode::Validation, "The amount: the amount has more than 2 decimals"));
}

// On the hub, a relayed expense approved by someone without one of the
// outlet's approver roles here is accepted with a warning.
TEST_F(Expenses, TheHubAcceptsAnApproverItCannotCheckWithAWarning) {
  // The aggregate is called directly with a hand-made event, so no second till or relay is needed.
  pos_core::expenses::ExpenseAggregate aggregate{std::make_shared<::restaurant_core::expenses::RestaurantExpenseHost>()};
  struct Case {
    const char* approver;
    bool warned;
  };
  // mgr holds a manager role, sara is just a cashier and ghost is not a user here at all. The last
  // two must lead to the same warning.
  const Case cases[] = {{"mgr", false}, {"sara", true}, {"ghost", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.approver);
    // A new capture for each case keeps the warning of one approver from being counted for the
    // next.
    tavelo_testing::LogCapture log(pos_core::logging::Level::Warn);
    pos_core::extension::PushedEvent ev;
    ev.operation = "submit";
    ev.local_id = "EXP-T2-1";
    ev.device_type = "restaurant_pos";
    ev.payload = parsed(std::string(R"({"total":"5.00","approved_by":")") + c.approver + "\"}");
    auto accepted = r().app().with_db([&](pos_core::db::Connection& conn) { return aggregate.hub_accept(conn, ev); });
    // Checked for all three approvers: the missing role changes the log, not the outcome.
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(log.contains("relayed: the hub does not see this approver's role (ERPNext checks it)"), c.warned);
  }
}

// The same outlet with the PIN required on an add; every other setting stays as in the base
// fixture.
class ExpensesWithPin : public Expenses {
 protected:
  ExpensesWithPin() : Expenses(true) {}
};

TEST_F(ExpensesWithPin, AnAddWithoutTheManagersPinIsRefused) {
  // The input is valid, so the missing approval is the sole reason for the refusal. The same input
  // goes through below once the manager approves.
  EXPECT_EQ(add(kVat100).error(),
            RestError(ErrorCode::Permission, "A manager's PIN is needed to add an expense on this outlet"));
  EXPECT_EQ(footprint(), "0|0|0|0");
  auto v = add(kVat100, kManager);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->approved_by, "mgr");
}

// Turns on the rule that the day must be opened before an expense, with no PIN needed, so a
// refusal can come from the day alone.
class ExpensesDayRule : public Expenses {
 protected:
  ExpensesDayRule() : Expenses(false, true) {}
};

TEST_F(ExpensesDayRule, NoExpenseBeforeTheDayIsOpen) {
  // No shift is open at this point. The add must not open one itself and so satisfy the rule,
  // which it would do if the shift came before the check.
  EXPECT_EQ(add(kVat100).error(),
            RestError(ErrorCode::Validation, "Open the day first: enter the opening cash on Day Open"));
  EXPECT_EQ(footprint(), "0|0|0|0");
}


// A scripted server for the upload: answers in turn, the last one again.
struct ScriptedSend {
  std::vector<RestResult<std::optional<json::Value>>> answers;
  std::vector<json::Value> requests;
  ::restaurant_core::expenses::PhotoSend fn() {
    // The function captures this, so the ScriptedSend must outlive it.
    return [this](const json::Value& request) -> RestResult<std::optional<json::Value>> {
      requests.push_back(request);
      // The index stops at the last answer: with one answer, the third request gives min(3, 1) - 1
      // = 0. There must be at least one answer, because with none the index wraps round and at()
      // throws.
      return answers.at(std::min(requests.size(), answers.size()) - 1);
    };
  }
};

// The file is null on purpose: the presence of the key is what marks a photo as taken.
const RestResult<std::optional<json::Value>> kFiled = std::optional<json::Value>(parsed(R"({"file":null})"));
// A success that holds an empty optional, which is not an error: the round stops there and counts
// no attempt.
const RestResult<std::optional<json::Value>> kNobody = std::optional<json::Value>();

class PhotoUpload : public Expenses {
 protected:
  PhotoUpload() = default;
  // The hub has to be in the Setup before the service starts, so it goes in through the adjust
  // function of the base fixture.
  explicit PhotoUpload(std::shared_ptr<const HubLink> hub)
      : Expenses(false, false, [hub](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  // An expense with a photo, synced (it has a server name).
  std::string with_photo(char fill, bool synced = true) {
    auto v = add(std::string(R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"5"}],"photo":")") +
                 pos_core::base64::encode(jpeg(100, fill)) + "\"}");
    EXPECT_TRUE(v);
    // Stands in for a finished sync. The round picks only expenses that have a server name, so one
    // made with synced = false must stay waiting.
    if (synced) s_.exec("UPDATE rest_expense SET erp_name = 'EXP-SRV-" + v->local_id + "' WHERE local_id = '" + v->local_id + "'");
    // Each expense gets its own creation second, which gives "oldest first" a definite order under
    // the fake clock.
    s_.clock().advance(std::chrono::seconds(1));
    return v->local_id;
  }
  std::string state_of(const std::string& id) {
    // Reads as state, attempts, last error, with a dash for no error: "pending|1|busy" is one
    // failed try that will be repeated.
    return s_.text("SELECT photo_state || '|' || photo_attempts || '|' || COALESCE(photo_error, '-') FROM rest_expense "
                   "WHERE local_id = '" + id + "'");
  }
};

TEST_F(PhotoUpload, TenPhotosARunOldestFirstOnlyOnceSynced) {
  // Twelve ready photos are two more than one run takes, so the first run sends ten and the second
  // the other two.
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(with_photo(static_cast<char>('a' + i)));
  const std::string unsynced = with_photo('z', false);
  ScriptedSend server{{kFiled}, {}};
  ASSERT_TRUE(r().photo_round(server.fn()));
  ASSERT_EQ(server.requests.size(), 10u);
  // The first request carries the oldest expense, with the device's id and the photo as base64.
  EXPECT_EQ(server.requests[0].find("local_id")->as_string(), ids[0]);
  EXPECT_EQ(server.requests[0].find("device_id")->as_string(), s_.text("SELECT device_id FROM device_profile WHERE id = 1"));
  EXPECT_EQ(server.requests[0].find("photo")->as_string(), pos_core::base64::encode(jpeg(100, 'a')));
  ASSERT_TRUE(r().photo_round(server.fn()));
  // The requests add up over both runs: 10 + 2 = 12. The thirteenth photo has no server name and
  // was not tried.
  EXPECT_EQ(server.requests.size(), 12u);
  EXPECT_EQ(state_of(ids[11]).substr(0, 5), "sent|");
  EXPECT_EQ(state_of(unsynced), "pending|0|-");
}

TEST_F(PhotoUpload, OutcomesCountAndGiveUpByTheirKind) {
  struct Case {
    const char* name;
    RestResult<std::optional<json::Value>> answer;
    const char* after_one;
  };
  // Silence costs no attempt, a wrong answer or server trouble costs one and is tried again, and a
  // refusal of the photo or of the permission ends it at once.
  const Case cases[] = {
      {"nobody answers", kNobody, "pending|0|-"},
      {"no file", std::optional<json::Value>(parsed(R"({"name":"x"})")), "pending|1|The server gave no file for the photo"},
      {"refused photo", error::fail(RestError(ErrorCode::Validation, "The bill photo must be a JPEG picture")),
       "failed|1|The bill photo must be a JPEG picture"},
      {"not permitted", error::fail(RestError(ErrorCode::Permission, "The server refused: not permitted")),
       "failed|1|The server refused: not permitted"},
      {"server trouble", error::fail(RestError(ErrorCode::Server, "server error (500): boom")),
       "pending|1|server error (500): boom"},
  };
  for (const auto& c : cases) {
    const std::string id = with_photo('q');
    ScriptedSend server{{c.answer}, {}};
    ASSERT_TRUE(r().photo_round(server.fn())) << c.name;
    EXPECT_EQ(state_of(id), c.after_one) << c.name;
    // Takes this photo out of the queue, so the next case's round has just its own photo to send.
    s_.exec("UPDATE rest_expense SET photo_state = 'sent' WHERE local_id = '" + id + "'");
  }
  // A failure that can pass gives up at the twentieth attempt.
  const std::string id = with_photo('t');
  ScriptedSend server{{error::fail(RestError(ErrorCode::Server, "busy"))}, {}};
  // Nineteen failures leave the photo pending and the twentieth gives it up. One more round then
  // sends nothing, which is why the server has seen 20 requests and not 21.
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(r().photo_round(server.fn()));
  EXPECT_EQ(state_of(id), "pending|19|busy");
  ASSERT_TRUE(r().photo_round(server.fn()));
  EXPECT_EQ(state_of(id), "failed|20|busy");
  ASSERT_TRUE(r().photo_round(server.fn()));
  EXPECT_EQ(server.requests.size(), 20u);
}

TEST_F(PhotoUpload, FilesAreCheckedByTheirDigest) {
  // Three kinds of damage: a file that is gone, one still under its staged name, and one whose
  // content was replaced.
  const std::string missing = with_photo('m');
  const std::string staged = with_photo('s');
  const std::string other = with_photo('o');
  const auto dir = photos();
  std::filesystem::remove(dir / ex::photos::file_name(missing));
  // Only the staged file is left: it is put in place and sent.
  const std::string digest = s_.text("SELECT photo_sha256 FROM rest_expense WHERE local_id = '" + staged + "'");
  // Puts the file back under the name it has between the transaction and photo_committed, built
  // from the id and the digest. This is the state left when the till stops between those two
  // steps.
  std::filesystem::rename(dir / ex::photos::file_name(staged), dir / ex::photos::part_name(staged, digest));
  { std::ofstream(dir / ex::photos::file_name(other), std::ios::binary | std::ios::trunc) << jpeg(50, 'x'); }
  ScriptedSend server{{kFiled}, {}};
  ASSERT_TRUE(r().photo_round(server.fn()));
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].find("local_id")->as_string(), staged);
  EXPECT_TRUE(std::filesystem::exists(dir / ex::photos::file_name(staged)));
  // Neither photo was offered to the server, so no attempt is counted and both stay pending.
  EXPECT_EQ(state_of(missing), "pending|0|-");
  EXPECT_EQ(state_of(other), "pending|0|-");
}

TEST_F(PhotoUpload, ALateSuccessOfAnOldPhotoChangesNothing) {
  const std::string id = with_photo('a');
  ScriptedSend server{{kFiled}, {}};
  // The edit runs inside send, after the round has read the old photo and before it stores the
  // answer. It can work because the round keeps no database step open during send.
  auto send = [&](const json::Value& request) -> RestResult<std::optional<json::Value>> {
    // The expense gets a new photo while the old one is on the wire.
    EXPECT_TRUE(r().expense_edit(id, input(std::string(R"({"modeOfPayment":"Mode 0","lines":[{"category":"FOOD","amount":"5"}],"photo":")") +
                                           pos_core::base64::encode(jpeg(80, 'n')) + "\"}"),
                                 kManager));
    return server.fn()(request);
  };
  ASSERT_TRUE(r().photo_round(send));
  // The success belonged to the old photo. The new one must still be pending with no attempts, or
  // it would never be uploaded.
  EXPECT_EQ(state_of(id), "pending|0|-");
}

TEST_F(PhotoUpload, TheFolderKeepsOnlyWhatExpensesNeed) {
  const std::string old_sent = with_photo('o');
  const std::string recent = with_photo('r');
  const std::string failed = with_photo('f');
  // A photo that was given up keeps its file, unlike one sent long ago.
  s_.exec("UPDATE rest_expense SET photo_state = 'failed' WHERE local_id = '" + failed + "'");
  const auto dir = photos();
  { std::ofstream(dir / "stray.part") << "x"; }
  const auto outside = s_.dir() / "outside.jpg";
  { std::ofstream(outside) << "keep"; }
  // A link inside the folder to a file outside it: clearing must remove the link and leave its
  // target alone.
  std::filesystem::create_symlink(outside, dir / "link.jpg");
  const auto now = s_.clock().now();
  // One photo was sent eight days ago and the next one six days ago. The first file goes and the
  // second stays, so the limit lies between the two.
  s_.exec("UPDATE rest_expense SET photo_state = 'sent', photo_sent_at = '" +
          pos_core::clock::iso(now - std::chrono::hours(24 * 8)) + "' WHERE local_id = '" + old_sent + "'");
  s_.exec("UPDATE rest_expense SET photo_state = 'sent', photo_sent_at = '" +
          pos_core::clock::iso(now - std::chrono::hours(24 * 6)) + "' WHERE local_id = '" + recent + "'");
  ScriptedSend server{{kFiled}, {}};
  // Nothing is pending here, so the round sends nothing and goes straight to clearing the folder.
  ASSERT_TRUE(r().photo_round(server.fn()));
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{ex::photos::file_name(recent), ex::photos::file_name(failed)}));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

// The production sender of a stand-alone till: the admin HTTP client
// pointed at a loopback site that keeps the photos it takes.
class PhotoSite : public PhotoUpload {
 protected:
  // The client is pinned to the fake server's fingerprint, so real TLS is used without a public
  // certificate. The credentials are stored under the server address of the device profile, where
  // the sender looks them up.
  PhotoSite() : site_(server_, std::string(kAttach)) {
    r().shared().admin().set_http(admin::AdminHttp{
        server_.url(), true,
        pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server_.fingerprint()))});
    const std::string site = s_.text("SELECT server_url FROM device_profile");
    EXPECT_TRUE(s_.secrets().set(site, pos_core::device::credentials::encode_credentials({"k3y", "s3cr3t"})));
  }
  std::string bytes_of(const std::string& id) {
    std::ifstream in(photos() / ex::photos::file_name(id), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static constexpr std::string_view kAttach = "tavelo_restaurant.api.expenses.attach_photo";

  // Declared before site_, which is built from it: members are initialised in the order of their
  // declaration.
  tavelo_testing::FakeErpServer server_;
  tavelo_testing::FakePhotoSite site_;
};

TEST_F(PhotoSite, AnIdleOnlineReportSendsThePhotoOnce) {
  const std::string id = with_photo('p');
  pos_core::sync::SyncStatus online;
  online.online = true;
  // Left at its defaults, this status is not online, so the first report must not start a run.
  pos_core::sync::SyncStatus offline;
  // Only an online report with the phase Idle starts a run.
  r().observer().on_status(offline);
  s_.drain();
  EXPECT_EQ(site_.taken(), 0u);
  r().observer().on_status(online);
  // The report only starts the upload; draining waits until it has run, so the counts below are
  // final.
  s_.drain();
  ASSERT_EQ(site_.taken(), 1u);
  EXPECT_EQ(site_.photo(id), bytes_of(id));
  EXPECT_EQ(state_of(id), "sent|0|-");
  const auto sent = server_.requests_for(kAttach);
  ASSERT_EQ(sent.size(), 1u);
  // ERPNext's token form of the header: the word token, then the key and the secret joined by a
  // colon.
  EXPECT_EQ(sent[0].header("Authorization"), "token k3y:s3cr3t");
  const json::Value body = sent[0].json();
  ASSERT_TRUE(body.find("sha256"));
  EXPECT_EQ(body.find("sha256")->as_string(), s_.text("SELECT photo_sha256 FROM rest_expense"));
  EXPECT_EQ(body.find("local_id")->as_string(), id);
  // A repeated report must not send the photo again, as its state is now sent. The request count
  // stays at one.
  r().observer().on_status(online);
  s_.drain();
  EXPECT_EQ(server_.requests_for(kAttach).size(), 1u);
}

TEST_F(PhotoSite, TheSitesAnswersFollowTheRules) {
  using tavelo_testing::FakeReply;
  struct Case {
    const char* name;
    FakeReply reply;
    const char* after;
  };
  // The kind of failure matters, not just that there was one. A 500 counts as an attempt, whereas
  // a 503 or a dropped connection counts as nobody answering and leaves the photo untouched.
  const Case cases[] = {
      {"not permitted", FakeReply::json(403, json::Value::object()), "failed|1|The server refused: not permitted"},
      {"server failure", FakeReply::text(500, ""), "pending|1|The server could not make the change; try again"},
      {"server down", FakeReply::text(503, "<html>down</html>"), "pending|0|-"},
      {"no file", FakeReply::message(parsed(R"({"name":"x"})")), "pending|1|The server gave no file for the photo"},
      {"file null", FakeReply::message(parsed(R"({"file":null})")), "sent|0|-"},
      {"silence", FakeReply::dropped(), "pending|0|-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = with_photo('q');
    server_.script(std::string(kAttach), {c.reply});
    // Calls the round directly with the production sender, so its result can be checked;
    // photos_after_sync would only log an error.
    ASSERT_TRUE(r().photo_round([&](const json::Value& q) { return r().send_expense_photo(q); }));
    EXPECT_EQ(state_of(id), c.after);
    // A scripted reply takes the place of the fake site's own handling, so the site keeps no
    // photo, even where the till marks it as sent.
    EXPECT_EQ(site_.taken(), 0u);
    s_.exec("UPDATE rest_expense SET photo_state = 'sent' WHERE local_id = '" + id + "'");
  }
  // With nothing scripted the site takes the next photo.
  const std::string id = with_photo('r');
  r().photos_after_sync();
  EXPECT_EQ(state_of(id), "sent|0|-");
  EXPECT_EQ(site_.photo(id), bytes_of(id));
}

TEST_F(PhotoSite, WithoutTheTillsKeyNothingIsSent) {
  const std::string id = with_photo('k');
  const std::string site = s_.text("SELECT server_url FROM device_profile");
  EXPECT_TRUE(s_.secrets().remove(site));
  r().photos_after_sync();
  // A till without credentials gets an error before any request is made. It counts as one attempt
  // but is not permanent, so the photo can still go once the key is back.
  EXPECT_EQ(state_of(id), "pending|1|Set up this till with an outlet first");
  EXPECT_TRUE(server_.requests_for(kAttach).empty());
}

// A paired till hands its photos to the hub.
class PairedPhotos : public PhotoUpload {
 protected:
  // Makes the hub first and delegates, so that the service and the test share one object and
  // answers can be added while the till runs.
  PairedPhotos() : PairedPhotos(std::make_shared<restaurant_testing::ScriptedHub>()) {}
  explicit PairedPhotos(std::shared_ptr<restaurant_testing::ScriptedHub> hub) : PhotoUpload(hub), hub_(std::move(hub)) {
    pos_core::types::BranchStatus branch;
    // The Terminal role is what makes the sender choose the hub instead of the till's own
    // connection.
    branch.role = pos_core::types::TillRole::Terminal;
    r().observer().set_branch(branch);
  }
  std::shared_ptr<restaurant_testing::ScriptedHub> hub_;
};

TEST_F(PairedPhotos, APairedTillSendsThroughItsHub) {
  const std::string id = with_photo('h');
  r().photos_after_sync();  // no answer from the hub: the photo waits
  EXPECT_EQ(state_of(id), "pending|0|-");
  hub_->answers["expense_photo"] = error::fail(RestError(ErrorCode::Auth, "not authorised (403): This till did not record that expense"));
  r().photos_after_sync();
  // An Auth error from the hub counts but is not final, unlike a Permission error, so the next
  // round tries again.
  EXPECT_EQ(state_of(id), "pending|1|not authorised (403): This till did not record that expense");
  hub_->answer("expense_photo", R"({"file":"/private/files/x.jpg"})");
  r().photos_after_sync();
  // A success changes the state and leaves the attempt count and the last error as they were.
  EXPECT_EQ(state_of(id), "sent|1|not authorised (403): This till did not record that expense");
  ASSERT_EQ(hub_->calls.size(), 3u);
  // The first 26 characters are the command's name and the opening of its arguments, enough to
  // show which call reached the hub.
  EXPECT_EQ(hub_->calls[0].substr(0, 26), R"(expense_photo {"device_id")");
}

// The hub's relay of its paired tills' photos; the hub's own limit is
// 1500 bytes.
class HubPhotoRelay : public ::testing::Test {
 protected:
  HubPhotoRelay()
      : s_(R"({"enabled":1,"expenses":{"enabled":true,"photo":{"max_bytes":1500}}})") {
    r().app().set_transport(transport_);
    // Stands for an event the hub relayed earlier for the till DEV-2. This row is how the hub
    // knows which till recorded the expense.
    s_.exec("INSERT INTO sync_outbox (event_id, aggregate_type, operation, aggregate_local_id, payload_json, "
            "payload_hash, label, state, origin_device_id, created_at, updated_at) "
            "VALUES ('E-1', 'POS Expense', 'submit', 'EXP-T2-1', '{}', 'x', 'l', 'done', 'DEV-2', 't', 't')");
  }
  Restaurant& r() { return s_.restaurant(); }
  json::Value args(std::string_view local_id, const std::string& photo) {
    json::Value a = json::Value::object();
    // The hub must put its own device id in place of this one, and the spaces around the digest
    // must be trimmed off. The forwarded call at the end of the next test shows both.
    a.push_member("device_id", "ignored");
    a.push_member("local_id", local_id);
    a.push_member("photo", photo);
    a.push_member("sha256", " " + pos_core::json::canonical::sha256_hex("x") + " ");
    return a;
  }
  std::shared_ptr<tavelo_testing::ScriptedTransport> transport_ = std::make_shared<tavelo_testing::ScriptedTransport>();
  Service s_;
};

TEST_F(HubPhotoRelay, OnlyTheRecordingTillsPhotoIsForwarded) {
  tavelo_testing::LogCapture log;
  transport_->answer("tavelo_restaurant.api.expenses.attach_photo", parsed(R"({"file":"/f.jpg"})"));
  const std::string good = pos_core::base64::encode(jpeg(1024, 'g'));
  struct Case {
    const char* name;
    json::Value args;
    std::string device;
    RestError refusal;
  };
  json::Value no_photo = args("EXP-T2-1", good);
  no_photo.set("photo", json::Value(7));
  // Each case differs from the accepted call in one point. The size case is one byte over the
  // limit of 1500, which the message states in whole kilobytes: 1500 / 1024 gives 1.
  const Case cases[] = {
      {"photo a number", no_photo, "DEV-2", RestError(ErrorCode::Validation, "photo is required")},
      {"blank id", args(" ", good), "DEV-2", RestError(ErrorCode::Validation, "local_id is required")},
      {"another till", args("EXP-T2-1", good), "DEV-3",
       RestError(ErrorCode::Permission, "This till did not record that expense")},
      {"not relayed", args("EXP-T2-9", good), "DEV-2",
       RestError(ErrorCode::Permission, "This till did not record that expense")},
      {"over the hub's limit", args("EXP-T2-1", pos_core::base64::encode(jpeg(1501, 'b'))), "DEV-2",
       RestError(ErrorCode::Validation, "The bill photo is too big (1 KB at most)")},
      {"not a picture", args("EXP-T2-1", pos_core::base64::encode("\x89PNG....")), "DEV-2",
       RestError(ErrorCode::Validation, "The bill photo must be a JPEG picture")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = r().hub_expense_photo(c.device, c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.refusal);
  }
  // Every refusal is made on the hub itself, so ERPNext sees none of these calls.
  EXPECT_EQ(transport_->count("tavelo_restaurant.api.expenses.attach_photo"), 0u);
  // Two of the cases are about who recorded the expense: the wrong till and an expense the hub did
  // not relay. The others are refused without this warning.
  EXPECT_EQ(log.matching("bill photo refused: not this till's expense").size(), 2u);

  // The id has spaces around it and must still match the outbox row, then go on without them.
  auto got = r().hub_expense_photo("DEV-2", args(" EXP-T2-1 ", good));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(json::to_string(*got), R"({"file":"/f.jpg"})");
  const auto calls = transport_->calls("tavelo_restaurant.api.expenses.attach_photo");
  ASSERT_EQ(calls.size(), 1u);
  json::Value sent = args("EXP-T2-1", good);
  sent.set("device_id", s_.text("SELECT device_id FROM device_profile"));
  sent.set("sha256", pos_core::json::canonical::sha256_hex("x"));
  EXPECT_EQ(calls[0].params, sent);
}

TEST_F(HubPhotoRelay, AHubWithoutItsServerSaysSo) {
  // Without a transport the hub has no way to the server. The photo and the till are both in
  // order, so the refusal can only come from the missing connection.
  r().app().set_transport(nullptr);
  auto got = r().hub_expense_photo("DEV-2", args("EXP-T2-1", pos_core::base64::encode(jpeg(10, 'n'))));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), RestError(ErrorCode::Offline, "The outlet hub is not connected to ERPNext"));
}

}  // namespace
}  // namespace restaurant_core::service
