// The in-memory ERP's House Account ledger: its three credit methods and
// what accepted documents do to it.
#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "pos_core/base/decimal.hpp"
#include "tavelo_testing/fake_erp.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;
using pos_core::Decimal;

namespace {

// A missing field and a value that is not text both read as empty text, so callers only have to
// test for empty.
std::string str_of(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

// Reads an amount sent as text or as a whole number. A missing field, unreadable text or any other
// kind of value counts as zero, so a bad amount makes the callers book nothing instead of failing.
Decimal dec_of(const json::Value* v) {
  if (!v) return Decimal(0);
  if (v->is_string()) {
    auto d = Decimal::from_text(v->as_string());
    return d ? *d : Decimal(0);
  }
  if (v->kind() == json::Kind::U64) return Decimal(static_cast<std::int64_t>(v->as_u64()));
  if (v->kind() == json::Kind::I64) return Decimal(v->as_i64());
  return Decimal(0);
}

// Reads the amounts the ledger itself keeps as text. Text that does not parse counts as zero, so
// an account or bill set up with an empty amount still adds up.
Decimal dec_text(const std::string& text) {
  auto d = Decimal::from_text(text);
  return d ? *d : Decimal(0);
}

// Turns an unset optional into JSON null, so the row keeps its member and the reader can tell "not
// set" from empty text.
json::Value opt(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

// Adds up the bills alone. The advance is not taken off here, because one caller reports the net
// debt and another reports the two sums apart.
Decimal owed(const FakeCreditAccount& a) {
  Decimal sum(0);
  for (const auto& b : a.bills) sum = sum + dec_text(b.outstanding);
  return sum;
}

// The time a credit answer stands at: the set one, else now (UTC, as the
// server writes it).
std::string credit_time_of(const std::string& set) {
  if (!set.empty()) return set;
  const std::time_t now = std::time(nullptr);
  std::tm at{};
  gmtime_r(&now, &at);
  // The struct counts years from 1900 and months from 0, hence the two corrections.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday, at.tm_hour,
                     at.tm_min, at.tm_sec);
}

// Only a boolean true marks a return. A missing flag, or a number such as 1, leaves the document
// an ordinary sale.
bool is_return(const json::Value& doc) {
  const json::Value* v = doc.find("is_return");
  return v && v->is_bool() && v->as_bool();
}

// A return credited back to the account ("credit_offset") comes off the
// bill it returns, found by its server name or the till's local id, down to
// nothing owed; what it credits beyond that (a bill the customer has paid
// since, or one this ledger does not hold) stays on the account as advance.
void book_return(FakeCreditAccount& account, const json::Value& doc) {
  const Decimal credit = dec_of(doc.find("credit_offset"));
  // A return paid out some other way carries no positive credit_offset and must not touch the
  // account.
  if (!(credit > Decimal(0))) return;
  const std::string name = str_of(doc.find("return_against"));
  const std::string local_id = str_of(doc.find("return_against_local_id"));
  Decimal left = credit;
  // The empty checks matter: without them a return that names no bill would match a bill whose
  // name is empty. The first bill that fits either key is taken.
  auto bill = std::find_if(account.bills.begin(), account.bills.end(), [&](const FakeCreditBill& b) {
    return (!name.empty() && b.name == name) || (!local_id.empty() && b.local_id && *b.local_id == local_id);
  });
  if (bill != account.bills.end()) {
    const Decimal open = dec_text(bill->outstanding);
    // Takes no more than the bill still owes. With a credit of 50 against 30 open, 30 comes off
    // the bill and 20 goes on to the advance; with 20 against 30, the bill keeps 10 and the
    // advance is unchanged.
    const Decimal taken = open > Decimal(0) ? (left < open ? left : open) : Decimal(0);
    bill->outstanding = (open - taken).to_string();
    left = left - taken;
  }
  if (left > Decimal(0)) account.advance = (dec_text(account.advance) + left).to_string();
}

}  // namespace

// Each handler takes the lock for its whole run, so an answer shows the ledger between two
// bookings and not halfway through one. An unknown customer or invoice is answered with a null
// message, not an error.
void FakeErp::serve_credit() {
  serve("credit.get_status", [this](const json::Value& p, std::size_t) {
    std::lock_guard lock(mu_);
    auto it = credit_.find(str_of(p.find("customer")));
    if (it == credit_.end()) return FakeReply::message(json::Value());
    const FakeCreditAccount& a = it->second;
    json::Value out = json::Value::object();
    out.push_member("credit_limit", opt(a.credit_limit));
    // This figure is net of the advance, so it can go below zero: bills of 80 with an advance of
    // 100 give -20.
    out.push_member("outstanding", (owed(a) - dec_text(a.advance)).to_string());
    out.push_member("as_of", credit_time_of(credit_time_));
    out.push_member("credit_enabled", a.enabled);
    out.push_member("credit_days", a.credit_days ? json::Value(static_cast<std::uint64_t>(*a.credit_days)) : json::Value());
    return FakeReply::message(std::move(out));
  });
  serve("credit.get_open_invoices", [this](const json::Value& p, std::size_t) {
    std::lock_guard lock(mu_);
    const std::string customer = str_of(p.find("customer"));
    auto it = credit_.find(customer);
    if (it == credit_.end()) return FakeReply::message(json::Value());
    const FakeCreditAccount& a = it->second;
    // The limit holds at 200 unless the caller sends an unsigned whole number, which is then kept
    // between 1 and 1000. A limit sent as text is ignored.
    std::size_t limit = 200;
    if (const json::Value* l = p.find("limit"); l && l->kind() == json::Kind::U64)
      limit = std::clamp<std::size_t>(l->as_u64(), 1, 1000);
    json::Array rows;
    std::size_t open = 0;
    for (const auto& b : a.bills) {
      if (!(dec_text(b.outstanding) > Decimal(0))) continue;
      // Counting goes on past the limit although no more rows are added, because "more" is worked
      // out from the count. With a limit of 2 and 3 open bills, two rows go out, the count ends at
      // 3 and "more" is true.
      if (++open > limit) continue;
      json::Value r = json::Value::object();
      r.push_member("name", b.name);
      r.push_member("local_id", opt(b.local_id));
      r.push_member("offline_number", opt(b.offline_number));
      r.push_member("outlet", opt(b.outlet));
      r.push_member("posting_date", b.posting_date);
      r.push_member("grand_total", b.grand_total);
      r.push_member("outstanding", b.outstanding);
      rows.push_back(std::move(r));
    }
    json::Value out = json::Value::object();
    out.push_member("customer", customer);
    // Unlike credit.get_status, this is the full sum of the bills, including those beyond the
    // limit; the advance stands beside it and is not deducted.
    out.push_member("outstanding", owed(a).to_string());
    out.push_member("advance", a.advance);
    out.push_member("as_of", credit_time_of(credit_time_));
    out.push_member("more", open > limit);
    out.push_member("invoices", json::Value(std::move(rows)));
    return FakeReply::message(std::move(out));
  });
  // The caller gives no customer, so the bills of all accounts are searched. Only the server name
  // is compared here, not the till's local id, and a fully paid bill is still found.
  serve("credit.get_invoice_outstanding", [this](const json::Value& p, std::size_t) {
    std::lock_guard lock(mu_);
    const std::string name = str_of(p.find("invoice"));
    for (const auto& [customer, a] : credit_)
      for (const auto& b : a.bills)
        if (b.name == name) {
          json::Value out = json::Value::object();
          out.push_member("name", b.name);
          out.push_member("grand_total", b.grand_total);
          out.push_member("outstanding", b.outstanding);
          return FakeReply::message(std::move(out));
        }
    return FakeReply::message(json::Value());
  });
}

// Books one accepted document into the ledger and, for a payment, adds the allocation to the
// result the till gets back. It takes no lock itself, so the caller must hold mu_. Document types
// not named here change nothing.
void FakeErp::book_credit(const PushedEvent& ev, json::Value& result) {
  const json::Value& doc = ev.payload;
  // A customer the till made is named by its "Customer" document.
  const auto customer_of = [&]() -> std::string {
    if (const std::string local = str_of(doc.find("customer_local_id")); !local.empty())
      return name_for("Customer", local);
    return str_of(doc.find("customer"));
  };
  if (ev.aggregate_type == "Customer") {
    FakeCreditAccount& a = credit_[ev.name];
    const json::Value* facility = doc.find("credit_facility");
    // A customer document without a facility object switches credit off, but the limit, the days
    // and the bills already on the account stay as they were.
    a.enabled = facility && facility->is_object();
    if (a.enabled) {
      if (const json::Value* l = facility->find("credit_limit"); l && l->is_string()) a.credit_limit = l->as_string();
      if (const json::Value* d = facility->find("credit_days"); d && d->kind() == json::Kind::U64)
        a.credit_days = static_cast<std::uint32_t>(d->as_u64());
    }
  } else if (ev.aggregate_type == "Customer Credit Facility") {
    // Here the customer is named directly by the document and does not go through customer_of(). A
    // limit or day count that is missing or of the wrong kind leaves the earlier one standing.
    FakeCreditAccount& a = credit_[str_of(doc.find("customer"))];
    a.enabled = true;
    if (const json::Value* l = doc.find("credit_limit"); l && l->is_string()) a.credit_limit = l->as_string();
    if (const json::Value* d = doc.find("credit_days"); d && d->kind() == json::Kind::U64)
      a.credit_days = static_cast<std::uint32_t>(d->as_u64());
  } else if (ev.aggregate_type == "Sales Invoice" && is_return(doc)) {
    // This branch must come before the plain invoice branch, which would otherwise book the return
    // as a new bill if it carried an on_account amount.
    book_return(credit_[customer_of()], doc);
  } else if (ev.aggregate_type == "Sales Invoice") {
    const Decimal on_account = dec_of(doc.find("on_account"));
    // An invoice paid in full at the till leaves no bill. Returning before credit_ is indexed also
    // avoids creating an empty account for its customer.
    if (!(on_account > Decimal(0))) return;
    FakeCreditBill b;
    b.name = ev.name;
    b.local_id = ev.local_id;
    b.offline_number = str_of(doc.find("offline_number"));
    b.outlet = str_of(doc.find("pos_profile"));
    b.posting_date = str_of(doc.find("posting_date"));
    // The till sends its own totals as "client_totals" (the server works them out again).
    const json::Value* totals = doc.find("client_totals");
    b.grand_total = dec_of(totals ? totals->find("grand_total") : nullptr).to_string();
    // Only the part put on account is owed. A sale of 100 with 40 on account has a grand total of
    // 100 and 40 outstanding.
    b.outstanding = on_account.to_string();
    credit_[customer_of()].bills.push_back(std::move(b));
  } else if (ev.aggregate_type == "Customer Payment") {
    FakeCreditAccount& a = credit_[customer_of()];
    Decimal left = dec_of(doc.find("amount"));
    // Holds pointers into a.bills, so no bill may be added or removed until the payment loop has
    // finished.
    std::vector<FakeCreditBill*> order;
    // Ticked bills are paid in the order they were ticked. An empty list pays no bill and the
    // whole amount becomes advance, whereas a missing list means the bills in ledger order.
    if (const json::Value* ticked = doc.find("invoices"); ticked && ticked->is_array()) {
      for (const json::Value& k : ticked->as_array()) {
        // A key is either a server name or "local:" followed by the till's local id, and the 6
        // skips that prefix. A bill ticked under both keys is listed twice, which the open check
        // below absorbs.
        const std::string key = str_of(&k);
        for (auto& b : a.bills)
          if (b.name == key || (key.starts_with("local:") && b.local_id && *b.local_id == key.substr(6)))
            order.push_back(&b);
      }
    } else {
      for (auto& b : a.bills) order.push_back(&b);
    }
    json::Array rows;
    // The bills as the till reads the booking: the names cleared and the sum applied to them.
    json::Array cleared;
    Decimal applied(0);
    for (FakeCreditBill* b : order) {
      const Decimal open = dec_text(b->outstanding);
      if (!(left > Decimal(0)) || !(open > Decimal(0))) continue;
      // Pays each bill in turn until the money runs out. A payment of 60 over bills of 30 and 50
      // clears the first and leaves 20 on the second; a payment of 100 clears both and leaves 20.
      const Decimal paid = left < open ? left : open;
      b->outstanding = (open - paid).to_string();
      left = left - paid;
      json::Value r = json::Value::object();
      r.push_member("invoice", b->name);
      r.push_member("allocated", paid.to_string());
      rows.push_back(std::move(r));
      // A bill that was only partly paid is listed here too.
      cleared.push_back(json::Value(b->name));
      applied = applied + paid;
    }
    // What no bill could take is kept as advance, and the same figure goes back to the till as
    // "unallocated".
    a.advance = (dec_text(a.advance) + left).to_string();
    json::Value payment = json::Value::object();
    payment.push_member("name", ev.name);
    payment.push_member("allocations", json::Value(std::move(rows)));
    payment.push_member("invoices", json::Value(std::move(cleared)));
    payment.push_member("skipped", json::Value(json::Array{}));
    payment.push_member("allocated", applied.to_string());
    payment.push_member("unallocated", left.to_string());
    result.push_member("payment", std::move(payment));
  }
}

// Replaces the whole account, its bills and advance included, rather than merging into what was
// booked before.
void FakeErp::set_credit_account(const std::string& customer, FakeCreditAccount account) {
  std::lock_guard lock(mu_);
  credit_[customer] = std::move(account);
}

// Fixes the "as_of" of later credit answers. Setting empty text goes back to the real clock.
void FakeErp::set_credit_time(std::string server_time) {
  std::lock_guard lock(mu_);
  credit_time_ = std::move(server_time);
}

// Hands out a copy, so a test can look at it without the lock; later bookings do not show in it.
std::optional<FakeCreditAccount> FakeErp::credit_account(const std::string& customer) const {
  std::lock_guard lock(mu_);
  auto it = credit_.find(customer);
  if (it == credit_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tavelo_testing
