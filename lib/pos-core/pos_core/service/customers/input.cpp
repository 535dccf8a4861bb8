/*
 * Turns what was typed for a new customer into checked values and into the exact subject a manager
 * approves. validate cleans each field and then applies that field's own rule, while terms_of
 * reads limit and days through the parse_terms that also serves existing customers.
 * credit_facility_subject builds on both. facility_fits rebuilds the subject from the input and
 * compares, so an approval stops fitting once the name, the mobile digits or the terms change.
 */
#include "pos_core/service/customers/input.hpp"

#include "pos_core/service/customers/enable.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/service/approval_subjects.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::service::customers {

namespace {

// A plain range test, unlike isdigit, does not depend on the locale and takes negative char
// values, so the bytes of a non-ASCII digit simply fail it.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Result<void> refuse(std::string_view text) { return error::fail(error::validation(std::string(text))); }

Result<void> check_mobile(std::string_view mobile) {
  // Separators are allowed but not counted: "12-34-5" has five digits and is refused, "+123 456"
  // has six and passes.
  std::size_t digits = 0;
  for (char c : mobile) {
    if (is_digit(c)) {
      ++digits;
    } else if (c != ' ' && c != '+' && c != '-' && c != '(' && c != ')') {
      return refuse("Mobile number is not valid");
    }
  }
  if (digits < 6) return refuse("Mobile number is not valid");
  return {};
}

Result<void> check_tax_id(std::string_view tax_id) {
  const bool ok = std::all_of(tax_id.begin(), tax_id.end(),
                              [](char c) { return is_ascii_alnum(c) || c == ' ' || c == '-'; });
  if (!ok) return refuse("Tax ID may only contain letters and digits");
  return {};
}

Result<void> check_email(std::string_view email) {
  const auto at = email.find('@');
  const bool spaced = std::any_of(email.begin(), email.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n';
  });
  // The dot is looked for only after the first "@", so "a.b@c" fails although it holds one. The
  // npos test must stay first, because at + 1 would wrap to 0 and search the whole text.
  if (at == std::string_view::npos || at == 0 || email.substr(at + 1).find('.') == std::string_view::npos || spaced) {
    return refuse("Email address is not valid");
  }
  return {};
}

Result<void> check_location(std::string_view location) {
  // U+2028 and U+2029 take several bytes each in UTF-8, so they are searched for as strings, not
  // as single chars.
  const bool broken = location.find('\n') != std::string_view::npos || location.find('\t') != std::string_view::npos ||
                      location.find("\u2028") != std::string_view::npos ||
                      location.find("\u2029") != std::string_view::npos;
  if (broken) return refuse("Location must be one line");
  return {};
}

}  // namespace

Result<ValidCustomer> validate(const NewCustomerInput& input) {
  ValidCustomer v;
  v.customer_name = TRY(required_text(input.customer_name, 140, "Customer name"));
  v.mobile_no = TRY(clean_text(input.mobile_no, 20, "Mobile number"));
  if (v.mobile_no) TRY(check_mobile(*v.mobile_no));
  v.tax_id = TRY(clean_text(input.tax_id, 40, "Tax ID"));
  if (v.tax_id) TRY(check_tax_id(*v.tax_id));
  v.email = TRY(clean_text(input.email, 140, "Email"));
  if (v.email) TRY(check_email(*v.email));
  v.location = TRY(clean_text(input.location, 140, "Location"));
  if (v.location) TRY(check_location(*v.location));
  return v;
}

Result<std::optional<CreditTerms>> terms_of(const NewCustomerInput& input) {
  // Without the flag the limit and days are not even parsed, so a bad value left in them cannot
  // refuse the customer.
  if (!input.credit_terms) return std::optional<CreditTerms>{};
  const auto limit = input.credit_limit ? std::optional<std::string_view>(*input.credit_limit) : std::nullopt;
  return std::optional<CreditTerms>(TRY(parse_terms(limit, input.credit_days)));
}

Result<void> check_terms(const repo::profile::Profile& profile, const NewCustomerInput& input) {
  const auto terms = TRY(terms_of(input));
  // The terms are read before the feature is looked at, so "-5" gets the limit's own refusal even
  // where credit terms are off.
  if (!terms) return {};
  if (!profile.feature("credit_terms")) {
    return refuse("Credit limit and days are not available at this outlet");
  }
  return check_limit_precision(profile.bootstrap.profile.currency_precision, *terms);
}

Result<std::string> credit_facility_subject(const NewCustomerInput& input) {
  const ValidCustomer v = TRY(validate(input));
  const auto terms = TRY(terms_of(input));
  if (!v.mobile_no) return error::fail(error::validation("Enter the mobile number to switch on the House Account"));
  std::string subject = approvals::subject::new_customer(v.customer_name, *v.mobile_no);
  // With the flag set but neither value given, the subject still gains "|limit -|days -", so it
  // differs from one without terms.
  if (terms) {
    subject += fmt::format("|limit {}|days {}", terms->limit ? money::fmt_plain(*terms->limit) : std::string("-"),
                           terms->days ? std::to_string(*terms->days) : std::string("-"));
  }
  return subject;
}

Result<bool> facility_fits(const approvals::Approval& approval, const NewCustomerInput& input) {
  const std::string subject = TRY(credit_facility_subject(input));
  // The approval's subject is optional, and an empty optional never equals a string.
  return approval.action == approvals::ApprovalAction::CreditFacility && approval.subject == subject;
}

}  // namespace pos_core::service::customers
