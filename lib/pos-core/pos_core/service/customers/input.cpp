#include "pos_core/service/customers/input.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/service/approval_subjects.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::service::customers {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Result<void> refuse(std::string_view text) { return error::fail(error::validation(std::string(text))); }

Result<void> check_mobile(std::string_view mobile) {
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
  if (at == std::string_view::npos || at == 0 || email.substr(at + 1).find('.') == std::string_view::npos || spaced) {
    return refuse("Email address is not valid");
  }
  return {};
}

Result<void> check_location(std::string_view location) {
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
  if (!input.credit_terms) return std::optional<CreditTerms>{};
  CreditTerms terms;
  if (input.credit_limit && !text::is_blank(*input.credit_limit)) {
    Decimal limit = TRY(money::parse(*input.credit_limit, "Credit limit"));
    if (limit.is_negative() && !limit.is_zero()) {
      return error::fail(error::validation("Credit limit cannot be negative"));
    }
    if (limit.is_zero()) limit = Decimal(0);
    terms.limit = limit;
  }
  if (input.credit_days && *input.credit_days > 365) {
    return error::fail(error::validation("Credit days must be between 0 and 365"));
  }
  terms.days = input.credit_days;
  return std::optional<CreditTerms>(terms);
}

Result<void> check_terms(const repo::profile::Profile& profile, const NewCustomerInput& input) {
  const auto terms = TRY(terms_of(input));
  if (!terms) return {};
  if (!profile.feature("credit_terms")) {
    return refuse("Credit limit and days are not available at this outlet");
  }
  const std::uint32_t dp = shifts::shift_precision(profile.bootstrap.profile.currency_precision);
  if (terms->limit && money::round(*terms->limit, dp) != *terms->limit) {
    return error::fail(error::validation(fmt::format("Credit limit: more than {} decimals", dp)));
  }
  return {};
}

Result<std::string> credit_facility_subject(const NewCustomerInput& input) {
  const ValidCustomer v = TRY(validate(input));
  const auto terms = TRY(terms_of(input));
  if (!v.mobile_no) return error::fail(error::validation("Enter the mobile number to switch on the House Account"));
  std::string subject = approvals::subject::new_customer(v.customer_name, *v.mobile_no);
  if (terms) {
    subject += fmt::format("|limit {}|days {}", terms->limit ? money::fmt_plain(*terms->limit) : std::string("-"),
                           terms->days ? std::to_string(*terms->days) : std::string("-"));
  }
  return subject;
}

Result<bool> facility_fits(const approvals::Approval& approval, const NewCustomerInput& input) {
  const std::string subject = TRY(credit_facility_subject(input));
  return approval.action == approvals::ApprovalAction::CreditFacility && approval.subject == subject;
}

}  // namespace pos_core::service::customers
