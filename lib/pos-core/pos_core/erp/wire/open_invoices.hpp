// A customer's unpaid invoices, as the server (or the outlet hub on its
// behalf) answers "credit.get_open_invoices".
//
// `OpenInvoiceRow` is one open invoice; `OpenInvoicesAnswer` the whole answer.
// No key of either is required: absent keys give empty text, 0, absent, no or
// an empty list. The rows of an answer are read with de::vec_or_null, so one
// unreadable row fails the answer. Both are written as JSON values with sorted
// keys (`ser::sorted`): decimals as text, "pending" and "offline" only when
// yes, "more" always.
//
// Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/ser.hpp"

namespace pos_core::erp::wire {

struct OpenInvoiceRow {
  std::optional<std::string> name;
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::string posting_date;
  Decimal grand_total;
  Decimal outstanding;
  bool pending = false;

  bool operator==(const OpenInvoiceRow&) const = default;

  static constexpr std::string_view record_name = "OpenInvoiceRow";
  static constexpr auto record_fields() {
    using T = OpenInvoiceRow;
    using json::Need;
    return std::tuple{
        de::field<de::opt_string>("name", &T::name),
        de::field<de::opt_string>("local_id", &T::local_id),
        de::field<de::opt_string>("offline_number", &T::offline_number),
        de::field<de::opt_string>("outlet", &T::outlet),
        de::field<de::string>("posting_date", &T::posting_date),
        de::field<de::dec>("grand_total", &T::grand_total, Need::Default, &ser::dec),
        de::field<de::dec>("outstanding", &T::outstanding, Need::Default, &ser::dec),
        de::field<de::flag>("pending", &T::pending, Need::Default, &ser::true_or_null).skip_null(),
    };
  }
};

struct OpenInvoicesAnswer {
  std::string customer;
  Decimal outstanding;
  Decimal advance;
  std::optional<std::string> as_of;
  bool more = false;
  std::vector<OpenInvoiceRow> invoices;
  // Built from the hub's kept copy of the server's last answer.
  bool offline = false;

  bool operator==(const OpenInvoicesAnswer&) const = default;

  static constexpr std::string_view record_name = "OpenInvoicesAnswer";
  static constexpr auto record_fields() {
    using T = OpenInvoicesAnswer;
    using json::Need;
    return std::tuple{
        de::field<de::string>("customer", &T::customer),
        de::field<de::dec>("outstanding", &T::outstanding, Need::Default, &ser::dec),
        de::field<de::dec>("advance", &T::advance, Need::Default, &ser::dec),
        de::field<de::opt_string>("as_of", &T::as_of),
        de::field<de::flag>("more", &T::more),
        de::field<de::vec_or_null<OpenInvoiceRow>>("invoices", &T::invoices),
        de::field<de::flag>("offline", &T::offline, Need::Default, &ser::true_or_null).skip_null(),
    };
  }
};

}  // namespace pos_core::erp::wire
