/*
 * Runs `receipt_from_view` against a test till with a database and checks the QR choice, the
 * fallbacks and the print log. `outlet` shapes the company that the till is set up with,
 * `sale_view` gives the invoice, and the fixture's `receipt` joins the two. `fields` unpacks a QR
 * text so that single values can be compared. Some tests change the till's tables directly between
 * calls, which works because each call loads the device and profile again.
 */
#include "pos_core/receipt/receipt_data.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/base64.hpp"
#include "pos_core/receipt/zatca.hpp"
#include "pos_core/repo/profile.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/sale_app.hpp"

namespace pos_core::receipt {
namespace {

// The full text expected for the default `Company` and `sale_view`. A change to the seller, tax
// id, time or totals in either must be matched here.
constexpr const char* kKnownQr =
    "AQtUYXZlbG8gQ2FmZQIPMzAwMDAwMDAwMDAwMDAzAxkyMDI1LTAzLTAxVDE0OjA1OjA5KzAzOjAwBAYxMTUuMDAFBTE1LjAw";

// The defaults give a working ZATCA outlet, so a test names just the field it wants to differ.
struct Company {
  const char* qr_mode = "zatca_tlv";
  const char* tax_id = "300000000000003";
  const char* zone = "Asia/Riyadh";
};

tavelo_testing::SaleAppOptions outlet(Company c) {
  tavelo_testing::SaleAppOptions o;
  o.start = false;
  // Captured by value, because the edit runs after `outlet` has returned and its parameter is
  // gone.
  o.edit = [c](json::Value& raw) {
    json::Value& company = *raw.find("company");
    company.set("name", json::Value("Tavelo Cafe"));
    company.set("company_name", json::Value("Tavelo Cafe"));
    company.set("company_name_ar", json::Value("مقهى تافيلو"));
    company.set("tax_id", json::Value(c.tax_id));
    company.set("receipt_qr", json::Value(c.qr_mode));
    raw.set("site_timezone", json::Value(c.zone));
  };
  return o;
}

// The posting time at +03:00 and the creation time in UTC are the same second, so the form of a QR
// timestamp, "+03:00" or "Z", tells which one was used. The "stale" code lets a test see whether
// the QR step replaced, cleared or left it.
types::InvoiceView sale_view() {
  types::InvoiceView v;
  v.summary.local_id = "inv-1";
  v.summary.offline_number = "T1-000042";
  v.summary.posting_date = "2025-03-01";
  v.summary.posting_time = "14:05:09";
  v.summary.erp_name = "SINV-7";
  v.created_at = "2025-03-01T11:05:09.123Z";
  v.totals.grand_total = "115.00";
  v.totals.rounded_total = "115.00";
  v.totals.total_taxes = "15.00";
  v.zatca_qr = "stale";
  return v;
}

// The five TLV values of a QR text.
std::vector<std::string> fields(const std::optional<std::string>& qr) {
  std::vector<std::string> out;
  if (!qr) return out;
  auto bytes = base64::decode(*qr);
  if (!bytes) return out;
  for (std::size_t i = 0; i + 2 <= bytes->size();) {
    // Without the unsigned cast a length over 127 could turn negative where char is signed, and
    // then into a huge size.
    const std::size_t len = static_cast<unsigned char>((*bytes)[i + 1]);
    out.push_back(bytes->substr(i + 2, len));
    // Steps over the tag byte, the length byte and the value: an 11-byte seller name moves i from
    // 0 to 13.
    i += 2 + len;
  }
  return out;
}

// Fixes the till name at "T1" and defaults to a first print on receipt paper that is not logged,
// so the log tests must ask for `record`.
class ReceiptData : public ::testing::Test {
 protected:
  Result<types::ReceiptData> receipt(tavelo_testing::SaleApp& till, types::InvoiceView v, bool reprint = false,
                                     bool a4 = false, bool record = false) {
    return receipt_from_view(till.conn(), till.clock(), std::move(v), "T1", reprint, a4, record);
  }
};

TEST_F(ReceiptData, ZatcaModeCarriesTheInvoiceQr) {
  tavelo_testing::SaleApp till(outlet({}));
  auto r = receipt(till, sale_view());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->qr, kKnownQr);
  EXPECT_EQ(r->qr_kind, types::QrKind::Tlv);
  EXPECT_EQ(r->invoice.zatca_qr, kKnownQr);
  EXPECT_FALSE(r->qr_error);
  EXPECT_EQ(r->company.company_name, "Tavelo Cafe");
  EXPECT_EQ(r->till, "T1");
  EXPECT_FALSE(r->profile_name.empty());
  EXPECT_FALSE(r->reprint);

  // The same profile and a fresh view through `with_zatca_qr` must give the same text, so an
  // invoice and its receipt carry one code.
  auto profile = repo::profile::load(till.conn());
  ASSERT_TRUE(profile && *profile);
  EXPECT_EQ(with_zatca_qr(**profile, sale_view()).zatca_qr, kKnownQr);
}

TEST_F(ReceiptData, BlankTaxIdPrintsWithoutQr) {
  // Two spaces trim to an empty tax id, which counts as missing.
  tavelo_testing::SaleApp till(outlet({.tax_id = "  "}));
  // The capture has to exist before the receipt is built, or the warning would be missed.
  tavelo_testing::LogCapture log(logging::Level::Warn);
  auto r = receipt(till, sale_view());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->qr);
  EXPECT_EQ(r->qr_kind, types::QrKind::None);
  EXPECT_FALSE(r->invoice.zatca_qr);
  // The receipt itself succeeds; the reason is carried in `qr_error`.
  EXPECT_EQ(r->qr_error, "ZATCA QR: company Tavelo Cafe has no Tax ID (VAT registration number)");
  EXPECT_TRUE(log.contains("receipt printed without its ZATCA QR"));
  EXPECT_TRUE(log.contains("invoice=\"inv-1\""));

  auto profile = repo::profile::load(till.conn());
  ASSERT_TRUE(profile && *profile);
  EXPECT_FALSE(with_zatca_qr(**profile, sale_view()).zatca_qr);
  // `with_zatca_qr` logs its own wording, which shows that this second path warned as well.
  EXPECT_TRUE(log.contains("no ZATCA QR"));
}

TEST_F(ReceiptData, TimestampFallsBackToTheCreatedTime) {
  // Three ways for the posting time to be unusable: a fraction of a second, an unknown zone, and
  // an hour that Berlin skips when its clocks go from 02:00 to 03:00.
  struct Case {
    const char* zone;
    const char* date;
    const char* time;
  } cases[] = {
      {"Asia/Riyadh", "2025-03-01", "14:05:09.250"},
      {"Mars/Olympus", "2025-03-01", "14:05:09"},
      {"Europe/Berlin", "2025-03-30", "02:30:00"},
  };
  for (const auto& c : cases) {
    tavelo_testing::SaleApp till(outlet({.zone = c.zone}));
    auto v = sale_view();
    v.summary.posting_date = c.date;
    v.summary.posting_time = c.time;
    auto r = receipt(till, v);
    ASSERT_TRUE(r) << r.error().message;
    const auto f = fields(r->qr);
    ASSERT_EQ(f.size(), 5u) << c.zone;
    // Index 2 is the timestamp. The fallback replaces the date too: the Berlin case posts on
    // 2025-03-30 but carries the creation day, 2025-03-01.
    EXPECT_EQ(f[2], "2025-03-01T11:05:09Z") << c.zone;
  }
}

TEST_F(ReceiptData, ReturnSigns) {
  auto v = sale_view();
  v.summary.is_return = true;
  // The grand and rounded totals differ on purpose, so the expected values show which one each
  // mode takes: 114.98 without its sign in ZATCA mode, -115.00 as it stands in the default mode.
  v.totals.grand_total = "-114.98";
  v.totals.rounded_total = "-115.00";
  v.totals.total_taxes = "-15.00";
  {
    tavelo_testing::SaleApp till(outlet({}));
    auto r = receipt(till, v);
    ASSERT_TRUE(r) << r.error().message;
    const std::vector<std::string> want = {"Tavelo Cafe", "300000000000003", "2025-03-01T14:05:09+03:00", "114.98",
                                           "15.00"};
    EXPECT_EQ(fields(r->qr), want);
  }
  {
    tavelo_testing::SaleApp till(outlet({.qr_mode = "standard"}));
    auto r = receipt(till, v);
    ASSERT_TRUE(r) << r.error().message;
    const std::vector<std::string> want = {"Tavelo Cafe", "300000000000003", "2025-03-01T11:05:09Z", "-115.00",
                                           "-15.00"};
    EXPECT_EQ(fields(r->qr), want);
    EXPECT_EQ(r->qr_kind, types::QrKind::Tlv);
    EXPECT_EQ(r->invoice.zatca_qr, "stale");  // the default mode leaves it as it came
  }
}

TEST_F(ReceiptData, DefaultModeSellerCutToCharacters) {
  // 254 bytes plus a two-byte character make 256. A cut at 255 would split that character, so the
  // default mode keeps the 254 before it.
  const std::string seller = std::string(254, 'a') + "\xC3\xA9";
  tavelo_testing::SaleApp till([&] {
    auto o = outlet({.qr_mode = "standard"});
    // The first edit is kept in a copy and called by the new one, since assigning `o.edit`
    // replaces it. The name must be set after `base` runs, or `base` would overwrite it.
    auto base = o.edit;
    o.edit = [base, seller](json::Value& raw) {
      base(raw);
      raw.find("company")->set("company_name", json::Value(seller));
    };
    return o;
  }());
  auto r = receipt(till, sale_view());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(fields(r->qr).at(0), std::string(254, 'a'));

  tavelo_testing::SaleApp zatca([&] {
    auto o = outlet({});
    auto base = o.edit;
    o.edit = [base](json::Value& raw) {
      base(raw);
      raw.find("company")->set("company_name", json::Value(std::string(256, 'n')));
    };
    return o;
  }());
  auto z = receipt(zatca, sale_view());
  ASSERT_TRUE(z) << z.error().message;
  // ZATCA mode refuses the long name instead of cutting it, yet the receipt still comes back.
  EXPECT_EQ(z->qr_error, "ZATCA QR: the seller name is 256 bytes long; a QR field holds at most 255");
}

TEST_F(ReceiptData, VerificationLinkAndNoQrMode) {
  tavelo_testing::SaleApp till(outlet({.qr_mode = "standard"}));
  // Two trailing slashes, to show that all of them are stripped and not just one.
  till.exec("UPDATE device_profile SET verify_page = 1, server_url = 'https://erp.example.com//' WHERE id = 1");
  auto v = sale_view();
  // The underscore is not a link character and disappears from the expected link.
  v.summary.local_id = "0193-ab_c";
  auto r = receipt(till, v);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->qr, "https://erp.example.com/fawtara/verify?id=0193-abc");
  EXPECT_EQ(r->qr_kind, types::QrKind::Link);

  // A paired till links to the server its hub names.
  till.exec("UPDATE device_profile SET role = 'terminal', erp_url = 'https://books.example.com/' WHERE id = 1");
  EXPECT_EQ(receipt(till, v)->qr, "https://books.example.com/fawtara/verify?id=0193-abc");

  // The addresses are still set, so this shows that a till without a verification page falls back
  // to the TLV text.
  till.exec("UPDATE device_profile SET verify_page = 0 WHERE id = 1");
  EXPECT_EQ(receipt(till, v)->qr_kind, types::QrKind::Tlv);

  tavelo_testing::SaleApp none(outlet({.qr_mode = "none"}));
  auto n = receipt(none, sale_view());
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_FALSE(n->qr);
  EXPECT_FALSE(n->invoice.zatca_qr);
  EXPECT_EQ(n->qr_kind, types::QrKind::None);
}

TEST_F(ReceiptData, PrintLogCountsCopiesPerOutputKind) {
  tavelo_testing::SaleApp till(outlet({}));
  // The steps run in order on one till, and each copy number depends on the rows before it. The
  // fourth step gets copy 3 because two "receipt" rows of inv-1 exist by then, one of them on 58
  // paper; the A4 row does not count. Both steps with an empty id stay at 1.
  struct Step {
    const char* local_id;
    bool reprint;
    bool a4;
    int width;
    const char* template_id;
    int copy;
  } steps[] = {
      {"inv-1", false, false, 80, "receipt-80", 1}, {"inv-1", true, false, 58, "receipt-58", 2},
      {"inv-1", false, true, 80, "a4-invoice", 1},  {"inv-1", false, false, 57, "receipt-80", 3},
      {"", false, false, 80, "receipt-80", 1},      {"", true, false, 80, "receipt-80", 1},
  };
  int n = 0;
  for (const auto& s : steps) {
    auto settings = types::Settings{};
    settings.receipt_width = static_cast<std::uint16_t>(s.width);
    till.save_settings(settings);
    auto v = sale_view();
    v.summary.local_id = s.local_id;
    auto r = receipt(till, v, s.reprint, s.a4, true);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->reprint, s.reprint);
    // The highest rowid is the row this step has just written.
    auto st = till.conn().prepare(
        "SELECT template_id, copy_number, is_reprint, label, output_kind, doctype, erp_name, requested_by, "
        "requested_at = submitted_at, status, printer_profile_id, template_version FROM print_job "
        "ORDER BY rowid DESC LIMIT 1");
    ASSERT_TRUE(st && *st->step());
    EXPECT_EQ(st->text(0), s.template_id);
    EXPECT_EQ(st->int64(1), s.copy) << s.template_id << " " << s.local_id;
    EXPECT_EQ(st->int64(2), s.reprint ? 1 : 0);
    EXPECT_EQ(st->text(3), s.a4 ? "T1-000042 · A4 invoice" : "T1-000042 · Receipt");
    EXPECT_EQ(st->text(4), s.a4 ? "a4" : "receipt");
    EXPECT_EQ(st->text(5), "Sales Invoice");
    EXPECT_EQ(st->text(6), "SINV-7");
    EXPECT_EQ(st->text(7), "cashier@example.com");
    // The SQL comparison yields 1 when both times are equal.
    EXPECT_EQ(st->int64(8), 1);
    EXPECT_EQ(st->text(9), "submitted");
    EXPECT_EQ(st->text(10), "default");
    EXPECT_EQ(st->text(11), "1");
    // n grows by one per step, so a step that wrote no row or two rows would fail here.
    EXPECT_EQ(till.count("SELECT COUNT(*) FROM print_job"), ++n);
  }
  // Without `record` the receipt is built but the row count stays as it was.
  ASSERT_TRUE(receipt(till, sale_view(), false, false, false));
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM print_job"), n);
}

TEST_F(ReceiptData, UnregisteredTillFailsAndWritesNothing) {
  tavelo_testing::SaleApp till(outlet({}));
  // Without the cached profile the call returns before it reaches the insert, so no row is left
  // behind even though `record` is set.
  till.exec("DELETE FROM profile_cache");
  auto r = receipt(till, sale_view(), false, false, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM print_job"), 0);
}

}  // namespace
}  // namespace pos_core::receipt
