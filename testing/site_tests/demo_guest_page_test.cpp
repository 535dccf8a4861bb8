// The sample site's guest pages over loopback HTTPS, as a guest's phone uses
// them: the tables, a table's menu in English and Arabic, and what an order
// or a call places on the site's guest-QR feed, with the refusals a person
// reads.
#include "tavelo_testing/demo_guest_page.hpp"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <memory>
#include <string>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/demo_outlet.hpp"

namespace tavelo_testing {
namespace {

namespace json = pos_core::json;

// `status` stays 0 when no HTTP response arrived, so a failed request also fails the caller's
// status check.
struct Page {
  long status = 0;
  std::string body;
};

// Lets a unique_ptr own the curl handle, so it is released however `fetch` ends.
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// One request to the site, trusting only its certificate of this run, with
// curl's chain and host checks on; `form` posts it form-encoded.
Page fetch(const DemoSite& site, const std::string& target, const std::string* form = nullptr) {
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  CURL* c = easy.get();
  const std::string url = site.url() + target;
  const std::string& pem = site.cert_pem();
  // The blob's pointer is not const, hence the cast; with CURL_BLOB_COPY curl takes its own copy
  // of the certificate.
  curl_blob ca{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  Page page;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // An empty proxy turns off any proxy named in the environment, so the loopback request goes
  // direct.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // Keeps curl from using signals for its timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca);
  // Clears the default certificate directory, which could otherwise add trusted roots beside the
  // blob.
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  // Setting the fields turns the request into a POST with curl's default form content type. Curl
  // does not copy the text, so `form` has to live until the transfer is done.
  if (form) curl_easy_setopt(c, CURLOPT_POSTFIELDS, form->c_str());
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &page.body);
  // The plus turns the lambda into a plain function pointer, which the variadic `curl_easy_setopt`
  // needs. Curl may call it several times for one body, so it appends; returning any count other
  // than the bytes given would abort the transfer.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
  });
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
  // page is returned as it is.
  EXPECT_EQ(curl_easy_perform(c), CURLE_OK) << url;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &page.status);
  return page;
}

Page post(const DemoSite& site, const std::string& target, const std::string& form) { return fetch(site, target, &form); }

// Gives "null" for a JSON null and "missing" for an absent member or one that is not a string. A
// price stored as the number 87 would therefore read "missing", so the money checks below also
// prove that amounts are stored as text.
std::string text_of(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : (m && m->is_null() ? "null" : "missing");
}

// Each test gets a site of its own, so request numbers start again at QR-WEB-1 in each one. curl's
// global set-up runs once for the suite, before the first handle is made.
class GuestPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  DemoSite site_{0, DemoOptions{.guest_qr = true}};
};

TEST_F(GuestPages, EveryTableHasItsPageWithTheMenuInEnglishAndArabic) {
  const Page tables = fetch(site_, "/guest");
  EXPECT_EQ(tables.status, 200);
  // The links are searched for in the HTML source, where the "&" between parameters is written
  // "&amp;".
  for (std::string_view want : {"?table=G1&amp;lang=en", "?table=G10&amp;lang=en", "?table=R8&amp;lang=en", "Table R8"})
    EXPECT_NE(tables.body.find(want), std::string::npos) << want;

  // No `lang` is sent, so this also checks that the page falls back to English, laid out left to
  // right.
  const Page en = fetch(site_, "/guest?table=G5");
  EXPECT_EQ(en.status, 200);
  // The limit max="10" is what the browser is told; the order test posts 11 to check that the site
  // enforces it too.
  for (std::string_view want : {"dir=\"ltr\"", "Table G5", "Karak Chai", "Lamb Kebab", "48.00 SR", "Grills",
                                "name=\"qty.LAMB-KEBAB\"", "max=\"10\"", "Send order", "Call a waiter",
                                "Ask for the bill", "value=\"request_bill\"",
                                "data-testid=\"guest-mod-KARAK-CHAI-Sugar\"", "<option value=\"\">Choose…</option>",
                                "data-testid=\"guest-mod-LAMB-KABSA-Extras-Salad\"", "Extra rice +6.00"})
    EXPECT_NE(en.body.find(want), std::string::npos) << want;
  const Page ar = fetch(site_, "/guest?table=G5&lang=ar");
  EXPECT_EQ(ar.status, 200);
  for (std::string_view want : {"dir=\"rtl\"", "الطاولة G5", "شاي كرك", "كباب لحم", "48.00 ر.س", "المشاوي", "أرسل الطلب"})
    EXPECT_NE(ar.body.find(want), std::string::npos) << want;
  EXPECT_EQ(fetch(site_, "/guest?table=Z9").status, 404);
}

TEST_F(GuestPages, AnOrderReachesTheFeedPricedAndNumberedAndABadOneIsRefusedInTheGuestsWords) {
  struct Refused {
    const char* what;
    std::string form;
    long status;
    const char* says;
  };
  // Each form breaks one rule. A quantity of 0 counts as not ordered, and an unknown dish gets the
  // same message as a bad quantity. An option outside the group reads as no choice, so "Salt"
  // gives the same answer as no sugar at all. The refusals come back as a normal page with status
  // 200, except the unknown table, which is a 404.
  const Refused refused[] = {
      {"no dish", "table=G5&lang=en&name=Sami&qty.LABAN=0", 200, "Choose at least one dish"},
      {"too many", "table=G5&lang=en&qty.LABAN=11", 200, "A quantity is a whole number from 0 to 10"},
      {"not a number", "table=G5&lang=ar&qty.LABAN=2.5", 200, "الكمية عدد صحيح من 0 إلى 10"},
      {"a dish the outlet lacks", "table=G5&lang=en&qty.PIZZA=1", 200, "A quantity is a whole number"},
      {"a chai without its sugar", "table=G5&lang=en&qty.KARAK-CHAI=1&qty.LABAN=1", 200, "Choose Sugar for Karak Chai"},
      {"a choice not of the group", "table=G5&lang=en&qty.KARAK-CHAI=1&mod.KARAK-CHAI.Sugar=Salt", 200,
       "Choose Sugar for Karak Chai"},
      {"two where one is taken", "table=G5&lang=ar&qty.KARAK-CHAI=1&mod.KARAK-CHAI.Sugar=Sweet&mod.KARAK-CHAI.Sugar=No+sugar",
       200, "اختر 1 على الأكثر من السكر لـ شاي كرك"},
      {"no such table", "table=G99&lang=en&qty.LABAN=1", 404, "This table is not at Olaya Bistro"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    const Page page = post(site_, "/guest/order", r.form);
    EXPECT_EQ(page.status, r.status);
    EXPECT_NE(page.body.find(r.says), std::string::npos) << page.body.substr(0, 400);
    // The message alone would not prove a refusal, so the confirmation must be absent too.
    EXPECT_EQ(page.body.find("data-testid=\"guest-sent\""), std::string::npos);
  }
  // No refused form was stored or used up a number, which is why the good order below can expect
  // QR-WEB-1 and number 1.
  EXPECT_FALSE(site_.erp().site_record("qr_request", "QR-WEB-1"));

  // The name decodes to " <b>Sami</b> " with a space at each end; the feed must hold it trimmed
  // and with its tags unescaped. The chai at quantity 0 needs no sugar and gives no line, so four
  // dishes posted become three lines. Two extras are accepted, unlike two sugars.
  const Page sent = post(site_, "/guest/order",
                         "table=G5&lang=en&name=+%3Cb%3ESami%3C%2Fb%3E+&phone=0500000002&qty.LABAN=2&qty.HUMMUS=1"
                         "&qty.KARAK-CHAI=0&qty.LAMB-KABSA=1&mod.LAMB-KABSA.Extras=Salad&mod.LAMB-KABSA.Extras=Garlic+sauce");
  EXPECT_EQ(sent.status, 200);
  EXPECT_NE(sent.body.find("data-request=\"QR-WEB-1\" data-number=\"1\""), std::string::npos) << sent.body;
  EXPECT_NE(sent.body.find("Your order #1 is with the staff"), std::string::npos);
  const auto record = site_.erp().site_record("qr_request", "QR-WEB-1");
  // Fatal, because the checks below read through `record`.
  ASSERT_TRUE(record);
  EXPECT_EQ(text_of(*record, "kind"), "order");
  EXPECT_EQ(text_of(*record, "status"), "pending");
  EXPECT_EQ(text_of(*record, "table"), "G5");
  EXPECT_EQ(text_of(*record, "guest_name"), "<b>Sami</b>");
  EXPECT_EQ(text_of(*record, "guest_phone"), "0500000002");
  // 10.00 + 15.00 + (55 + 5 + 2) = 87.00 before VAT; with VAT 15 % 100.05.
  EXPECT_EQ(text_of(*record, "subtotal"), "87.00");
  // 15 % of 87.00 is 13.05, and 87.00 + 13.05 = 100.05.
  EXPECT_EQ(text_of(*record, "total"), "100.05");
  const json::Value* lines = record->find("lines");
  ASSERT_TRUE(lines && lines->is_array());
  ASSERT_EQ(lines->as_array().size(), 3u);
  // The indexes rely on the lines keeping the order posted: LABAN, HUMMUS, LAMB-KABSA.
  const json::Value& laban = lines->as_array()[0];
  EXPECT_EQ(text_of(laban, "item_code"), "LABAN");
  EXPECT_EQ(text_of(laban, "item_name_ar"), "لبن");
  EXPECT_EQ(text_of(laban, "qty"), "2");
  EXPECT_EQ(text_of(laban, "rate"), "5.00");
  EXPECT_EQ(text_of(laban, "amount"), "10.00");
  EXPECT_EQ(text_of(lines->as_array()[1], "amount"), "15.00");
  const json::Value& kabsa = lines->as_array()[2];
  // The rate stays the dish's own price and the extras count only in the amount: 55.00 + 5.00 +
  // 2.00 = 62.00 for one.
  EXPECT_EQ(text_of(kabsa, "rate"), "55.00");
  EXPECT_EQ(text_of(kabsa, "amount"), "62.00");
  // Compared as text, so the order of the members and of the two extras matters as much as their
  // values.
  EXPECT_EQ(json::to_string(*kabsa.find("modifiers")),
            R"([{"group":"Extras","option":"Salad","name":"Salad","price_delta":"5.00","qty":"1"},)"
            R"({"group":"Extras","option":"Garlic sauce","name":"Garlic sauce","price_delta":"2.00","qty":"1"}])");
  // A dish without choices has no "modifiers" member at all, rather than an empty list.
  EXPECT_EQ(laban.find("modifiers"), nullptr);

  // A call from the table; a call of another kind is refused.
  const Page shout = post(site_, "/guest/call", "table=R2&lang=ar&kind=shout");
  EXPECT_NE(shout.body.find("data-testid=\"guest-problem\""), std::string::npos);
  const Page called = post(site_, "/guest/call", "table=R2&lang=ar&kind=request_bill");
  EXPECT_EQ(called.status, 200);
  EXPECT_NE(called.body.find("وصل نداؤك إلى الموظفين"), std::string::npos);
  // Orders and calls share one run of numbers, and the refused call took none, so this one follows
  // QR-WEB-1 directly.
  const auto call = site_.erp().site_record("qr_request", "QR-WEB-2");
  ASSERT_TRUE(call);
  EXPECT_EQ(text_of(*call, "kind"), "request_bill");
  EXPECT_EQ(text_of(*call, "table"), "R2");
  EXPECT_EQ(text_of(*call, "language"), "ar");
}

// A refused order answers the page as the guest filled it, in either
// language: each quantity as typed, each choice chosen, the name and phone
// (HTML-escaped); what the guest did not choose stays unchosen.
TEST_F(GuestPages, ARefusedOrderKeepsWhatTheGuestEntered) {
  struct Case {
    const char* what;
    std::string form;
    const char* says;
  };
  // The valid part that both cases share. Each case adds a single bad chai field, so the refusal
  // can come from nothing else. The name decodes to "Sami <b>" and is expected back as "Sami
  // &lt;b&gt;".
  const std::string entered =
      "&name=Sami+%3Cb%3E&phone=0500000002&qty.LABAN=2&qty.CHICKEN-MANDI=1&mod.CHICKEN-MANDI.Extras=Extra+rice"
      "&mod.CHICKEN-MANDI.Spice+level=Medium";
  const Case cases[] = {
      {"a chai without its sugar", "table=G5&lang=en" + entered + "&qty.KARAK-CHAI=1", "Choose Sugar for Karak Chai"},
      {"a quantity that is no number", "table=G5&lang=ar" + entered + "&qty.KARAK-CHAI=1.5",
       "الكمية عدد صحيح من 0 إلى 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Page page = post(site_, "/guest/order", c.form);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find(c.says), std::string::npos);
    // Each text joins a value to its test id, so it proves that the value sits in the right field,
    // but it also depends on the order of the attributes. HUMMUS was not posted and must show 0,
    // and the Salad box must close without "checked".
    for (std::string_view kept :
         {"value=\"2\" inputmode=\"numeric\" data-testid=\"guest-qty-LABAN\"",
          "value=\"1\" inputmode=\"numeric\" data-testid=\"guest-qty-CHICKEN-MANDI\"",
          "value=\"0\" inputmode=\"numeric\" data-testid=\"guest-qty-HUMMUS\"", "<option value=\"Medium\" selected>",
          "data-testid=\"guest-mod-CHICKEN-MANDI-Extras-Extra rice\" checked>",
          "data-testid=\"guest-mod-CHICKEN-MANDI-Extras-Salad\">", "value=\"Sami &lt;b&gt;\" data-testid=\"guest-name\"",
          "value=\"0500000002\" dir=\"ltr\" data-testid=\"guest-phone\""})
      EXPECT_NE(page.body.find(kept), std::string::npos) << kept;
    // Finding "Medium" selected does not rule out a second selected option, so "Hot" is checked
    // separately.
    EXPECT_EQ(page.body.find("<option value=\"Hot\" selected>"), std::string::npos);
  }
  // The quantity typed is shown as typed.
  const Page typed = post(site_, "/guest/order", cases[1].form);
  EXPECT_NE(typed.body.find("value=\"1.5\" inputmode=\"numeric\" data-testid=\"guest-qty-KARAK-CHAI\""),
            std::string::npos);
  // A fresh page starts empty.
  const Page fresh = fetch(site_, "/guest?table=G5");
  // The search text begins with a space and ends with ">", so it matches the attribute at the end
  // of a tag and not the word elsewhere. Together these checks show that the site does not carry a
  // refused form over to the next visit.
  EXPECT_EQ(fresh.body.find(" selected>"), std::string::npos);
  EXPECT_EQ(fresh.body.find(" checked>"), std::string::npos);
  EXPECT_NE(fresh.body.find("value=\"\" data-testid=\"guest-name\""), std::string::npos);
  // All three refused posts left the feed empty: the first number is still unused.
  EXPECT_FALSE(site_.erp().site_record("qr_request", "QR-WEB-1"));
}

}  // namespace
}  // namespace tavelo_testing
