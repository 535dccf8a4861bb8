/*
 * Tests the checks of a new customer's fields, the reading of credit terms, the approval subject
 * built from them and the outlet's own limits on terms. Tables drive the field and term rules,
 * with an empty refusal standing for acceptance. The later part of the terms test reuses one input
 * and changes it step by step, so the order of its statements matters. Only the last test needs a
 * till, for its profile.
 */
#include "pos_core/service/customers/input.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/retail_till.hpp"

namespace pos_core::service::customers {
namespace {

// The name alone makes a valid input, since the other fields are optional and credit_terms starts
// false.
NewCustomerInput named(std::string name) {
  NewCustomerInput in;
  in.customer_name = std::move(name);
  return in;
}

TEST(CustomerInput, TheFirstBrokenRuleAnswers) {
  struct Case {
    std::string what;
    NewCustomerInput input;
    std::string refusal;  // empty: accepted
  };
  // Each case starts from the accepted "Noor" and changes one field, so a refusal can come only
  // from that field.
  auto with = [](auto set) {
    NewCustomerInput in = named("Noor");
    set(in);
    return in;
  };
  // Some inputs break two rules to pin the order: 21 times "x" is both too long and not a number,
  // and the length answers; an empty name with mobile "1" answers for the name.
  const Case cases[] = {
      {"blank name", named("   "), "Customer name is required"},
      {"141 characters", named(std::string(141, 'n')), "Customer name is limited to 140 characters"},
      {"140 characters", named(std::string(140, 'n')), ""},
      {"a full number", with([](auto& c) { c.mobile_no = " +968 (9) 123-45678 "; }), ""},
      {"five digits", with([](auto& c) { c.mobile_no = "12345"; }), "Mobile number is not valid"},
      {"a letter", with([](auto& c) { c.mobile_no = "96812a45678"; }), "Mobile number is not valid"},
      {"Arabic-Indic digits", with([](auto& c) { c.mobile_no = "\u0669\u0666\u0668\u0661\u0662\u0663\u0664"; }),
       "Mobile number is not valid"},
      {"21 characters", with([](auto& c) { c.mobile_no = std::string(21, 'x'); }),
       "Mobile number is limited to 20 characters"},
      {"tax id", with([](auto& c) { c.tax_id = "300 123-45"; }), ""},
      {"tax id slash", with([](auto& c) { c.tax_id = "300/123"; }), "Tax ID may only contain letters and digits"},
      {"short email", with([](auto& c) { c.email = "a@b.c"; }), ""},
      {"nothing before @", with([](auto& c) { c.email = "@b.c"; }), "Email address is not valid"},
      {"no dot after @", with([](auto& c) { c.email = "a.b@c"; }), "Email address is not valid"},
      {"a space", with([](auto& c) { c.email = "a b@c.d"; }), "Email address is not valid"},
      {"two lines", with([](auto& c) { c.location = "Souq\nBlock 4"; }), "Location must be one line"},
      {"line separator", with([](auto& c) { c.location = "Souq\u2028Block 4"; }), "Location must be one line"},
      {"control", with([](auto& c) { c.location = "Souq\x07"; }), "Location contains invalid characters"},
      {"name before mobile", NewCustomerInput{"", "1", {}, {}, {}, {}, {}, {}, false}, "Customer name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = validate(c.input);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      // The whole error is compared, so its kind must be Validation as well as its text being
      // right.
      EXPECT_EQ(r.error(), error::validation(c.refusal));
    }
  }
  // Only the outer spaces go; the inner spaces, brackets and hyphen stay as typed. The subject, by
  // contrast, carries the digits alone.
  const auto kept = validate(with([](auto& c) { c.mobile_no = " +968 (9) 123-45678 "; }));
  EXPECT_EQ(kept->mobile_no, "+968 (9) 123-45678");
}

TEST(CustomerInput, TermsAndTheirSubject) {
  NewCustomerInput in = named(" Noor ");
  in.mobile_no = "+968 9123 4567";
  in.credit_limit = "500.00";
  in.credit_days = 30;
  EXPECT_EQ(terms_of(in).value(), std::nullopt);  // limit and days count only with the flag
  EXPECT_EQ(credit_facility_subject(in).value(), "new_customer:Noor|96891234567");
  in.credit_terms = true;
  // "500.00" enters the subject as 500, so writing the same limit with other trailing zeros does
  // not call for a new approval.
  EXPECT_EQ(credit_facility_subject(in).value(), "new_customer:Noor|96891234567|limit 500|days 30");
  in.credit_limit.reset();
  EXPECT_EQ(credit_facility_subject(in).value(), "new_customer:Noor|96891234567|limit -|days 30");

  struct Case {
    std::optional<std::string> limit;
    std::optional<std::uint32_t> days;
    std::string refusal;
  };
  const Case cases[] = {
      {"-5", std::nullopt, "Credit limit cannot be negative"},
      {"-0", 365, ""},
      {"12,5", std::nullopt, "Credit limit: invalid number \"12,5\""},
      {std::nullopt, 366, "Credit days must be between 0 and 365"},
  };
  // The flag is still set from above, so terms_of really parses each pair.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    in.credit_limit = c.limit;
    in.credit_days = c.days;
    auto t = terms_of(in);
    if (c.refusal.empty()) {
      ASSERT_TRUE(t);
      EXPECT_EQ((*t)->limit, Decimal(0));
      // The sign is tested by itself, so a negative zero fails here even if it compares equal to
      // 0.
      EXPECT_FALSE((*t)->limit->is_negative());
    } else {
      EXPECT_EQ(t.error(), error::validation(c.refusal));
    }
  }
  // The last case left 366 days behind. Terms are read before the mobile number is asked for, so
  // without these resets the days' refusal would answer instead.
  in.mobile_no.reset();
  in.credit_limit.reset();
  in.credit_days.reset();
  EXPECT_EQ(credit_facility_subject(in).error(),
            error::validation("Enter the mobile number to switch on the House Account"));
}

TEST(CustomerInput, TermsAgainstTheOutlet) {
  tavelo_testing::RetailTill off;
  NewCustomerInput in = named("Noor");
  in.credit_terms = true;
  in.credit_limit = "12.345";
  // "12.345" would also break the precision rule, but the feature is checked first and its refusal
  // answers.
  EXPECT_EQ(check_terms(off.profile(), in).error(),
            error::validation("Credit limit and days are not available at this outlet"));
  tavelo_testing::RetailTill on(tavelo_testing::RetailTillOptions{
      2, [](json::Value& raw) { raw.set("features", tavelo_testing::parsed(R"({"credit_terms":true})")); }});
  EXPECT_EQ(check_terms(on.profile(), in).error(), error::validation("Credit limit: more than 2 decimals"));
  // The trailing zero does not count, so "12.340" has two decimals and passes.
  in.credit_limit = "12.340";
  EXPECT_TRUE(check_terms(on.profile(), in));
  // Without the flag there are no terms to judge, so even the outlet without the feature accepts
  // the same input.
  in.credit_terms = false;
  EXPECT_TRUE(check_terms(off.profile(), in));
}

}  // namespace
}  // namespace pos_core::service::customers
