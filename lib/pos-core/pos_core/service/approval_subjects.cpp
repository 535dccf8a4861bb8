/*
 * Builds the texts that name what an approval covers. Numbers pass through plain or
 * money::fmt_plain, so one value typed in different ways gives one text. Because the texts are
 * matched exactly, a change in wording, order or spacing here stops earlier approvals from
 * matching.
 */
#include "pos_core/service/approval_subjects.hpp"

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::service::approvals::subject {

std::string plain(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  // Text that does not read as a number is kept trimmed instead of failing, so it still shows in
  // the subject.
  if (auto number = Decimal::from_text(trimmed)) return money::fmt_plain(*number);
  return std::string(trimmed);
}

std::string line_rate(std::uint32_t line_no, const Decimal& rate) {
  return fmt::format("line {} rate {}", line_no, money::fmt_plain(rate));
}

std::string discounts_of(const types::CartInput& cart, const std::optional<Decimal>& amount) {
  std::string out;
  auto add = [&out](std::string part) {
    if (!out.empty()) out += ", ";
    out += part;
  };
  for (std::size_t i = 0; i < cart.lines.size(); ++i) {
    const std::string& d = cart.lines[i].discount_percentage;
    if (text::is_blank(d)) continue;
    const std::string p = plain(d);
    // Compared after plain, so "0.00" counts as no discount. The number is the line's place in the
    // cart from 1, and lines left out still count.
    if (p != "0") add(fmt::format("line {} {}%", i + 1, p));
  }
  if (cart.discount && !text::is_blank(cart.discount->value)) {
    const std::string p = plain(cart.discount->value);
    if (p != "0") {
      // An amount discount carries its base when known, so 5 off 120 and 5 off 200 are different
      // subjects.
      if (cart.discount->kind == types::BillDiscountKind::Percentage)
        add(fmt::format("bill {}%", p));
      else if (amount)
        add(fmt::format("bill {} of {}", p, money::fmt_plain(*amount)));
      else
        add(fmt::format("bill {}", p));
    }
  }
  return out;
}

std::string credit(std::string_view customer, const Decimal& amount) {
  return fmt::format("credit {} {}", text::trim(customer), money::fmt_plain(amount));
}

std::string new_customer(std::string_view name, std::string_view mobile) {
  std::string digits;
  // Dropping all but digits makes "+966 50-123" and "96650123" the same subject.
  for (char c : mobile)
    if (c >= '0' && c <= '9') digits += c;
  return fmt::format("new_customer:{}|{}", text::trim(name), digits);
}

std::string credit_terms(std::string_view customer, const std::optional<Decimal>& limit,
                         std::optional<std::uint32_t> days) {
  return fmt::format("credit_terms:{}|{}|{}", customer, limit ? money::fmt_plain(*limit) : std::string("-"),
                     days ? std::to_string(*days) : std::string("-"));
}

std::string invoice(const types::ReturnSource& source) {
  const std::optional<std::string>& name = source.from_server ? source.erp_name : source.local_id;
  return fmt::format("invoice {}", name ? text::trim(*name) : std::string_view());
}

}  // namespace pos_core::service::approvals::subject
