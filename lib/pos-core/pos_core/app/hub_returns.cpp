/*
 * Finds the invoice for a return by trying the branch's own copy first and the server second. A
 * copy with a server name still prefers the server's figures and falls back to the copy when the
 * server can't be reached or doesn't know the invoice. Server figures get only the branch's
 * unsynced returns added, while an answer built from the copy counts the synced ones too. Database
 * reads run in separate steps, with server calls between them.
 */
#include "pos_core/app/hub_returns.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/hub/branch_returns.hpp"
#include "pos_core/repo/branch_invoice.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using Answer = std::expected<std::optional<json::Value>, HubError>;

// These two kinds mean no answer came back, so only they mark the hub offline. Other errors come
// from a server that did respond.
bool out_of_reach(const erp::ErpError& e) {
  return e.kind == erp::ErpError::Unreachable || e.kind == erp::ErpError::Timeout;
}

// Finds a sale, not a return, by any of its three numbers. No match gives an empty optional, which
// callers must keep apart from a database error.
Result<std::optional<repo::branch::BranchInvoiceRow>> branch_sale(db::Connection& conn, std::string_view number) {
  auto st = TRY(conn.prepare("SELECT " + std::string(repo::branch::kBranchInvoiceColumns) + " FROM " +
                             std::string(repo::branch::kBranchInvoiceSource) +
                             " WHERE b.is_return = 0 AND (b.offline_number = ?1 COLLATE NOCASE OR b.erp_name = ?1 "
                             "COLLATE NOCASE OR b.local_id = ?1) LIMIT 1"));
  TRY(st.bind_all(number));
  if (!TRY(st.step())) return std::optional<repo::branch::BranchInvoiceRow>{};
  return std::optional<repo::branch::BranchInvoiceRow>(repo::branch::invoice_from_row(st));
}

}  // namespace

Answer branch_return_lookup(PosApp& app, std::string_view typed, std::optional<std::string_view> leave_out) {
  const std::string number(text::trim(typed));
  auto copy = app.with_db([&](db::Connection& conn) { return branch_sale(conn, number); });
  if (!copy) return std::unexpected(HubError::from(copy.error()));
  // Read before the paths split, so a hub without a registered device fails here even when a
  // branch copy could have answered.
  auto device = app.with_db([](db::Connection& conn) { return service::require_device(conn); });
  if (!device) return std::unexpected(HubError::from(device.error()));
  const auto transport = app.transport();

  // The server's invoice with the branch's returns against it added: only
  // those not synced yet, since the server counts the ones it has.
  auto with_returns = [&](const erp::wire::ServerInvoice& invoice, std::string_view local_id,
                          std::optional<std::string_view> name) -> Answer {
    auto returned = app.with_db([&](db::Connection& conn) {
      return repo::branch::returned_by_line(conn, local_id, name, leave_out, /*unsynced_only=*/true);
    });
    if (!returned) return std::unexpected(HubError::from(returned.error()));
    json::Value out = erp::wire::to_value(invoice);
    hub::service::add_returned(out, *returned);
    return std::optional<json::Value>(std::move(out));
  };

  if (*copy) {
    const auto& row = **copy;
    // Success returns the server's figures. Out of reach and NotFound both fall through to the
    // copy below; any other error ends the lookup, so a real refusal by the server isn't hidden
    // behind local data.
    if (row.erp_name && transport) {
      auto asked = erp::get_invoice_for_return(*transport, device->device_id, *row.erp_name);
      if (asked) {
        app.sync().set_online(true);
        return with_returns(*asked, row.local_id, *row.erp_name);
      }
      if (out_of_reach(asked.error()))
        app.sync().set_online(false);
      else if (asked.error().kind != erp::ErpError::NotFound)
        return std::unexpected(hub::service::erp_error(asked.error()));
    }
    auto built = app.with_db([&](db::Connection& conn) -> Result<json::Value> {
      const std::optional<std::string_view> name =
          row.erp_name ? std::optional<std::string_view>(*row.erp_name) : std::nullopt;
      // No server figure is in play here, so synced returns must count as well. A sale of 3 with
      // one synced return of 1 gives 1 returned and 2 returnable; leaving synced ones out would
      // offer all 3 again.
      const auto returned = TRY(repo::branch::returned_by_line(conn, row.local_id, name, leave_out));
      const Decimal credited = TRY(repo::credit::branch_credited(conn, row.local_id, name));
      return hub::service::server_invoice_from_branch(conn, row, returned, credited);
    });
    if (!built) return std::unexpected(HubError::from(built.error()));
    return std::optional<json::Value>(std::move(*built));
  }

  if (!transport) return std::unexpected(hub::service::erp_error(erp::ErpError::unreachable("not connected")));
  auto asked = erp::get_invoice_for_return(*transport, device->device_id, number);
  if (!asked) {
    // An unknown invoice is a valid result, an empty optional, and not an error.
    if (asked.error().kind == erp::ErpError::NotFound) return std::optional<json::Value>{};
    if (out_of_reach(asked.error())) app.sync().set_online(false);
    return std::unexpected(hub::service::erp_error(asked.error()));
  }
  app.sync().set_online(true);
  // The server may hold no local id for the sale; the empty text then stands in and the invoice
  // name is passed beside it.
  return with_returns(*asked, asked->tavelo_local_id.value_or(""), asked->name);
}

hub::service::HubReply hub_return_lookup(PosApp& app, const hub::service::TerminalCtx& till, const json::Value& params) {
  const json::Value* v = params.is_object() ? params.find("invoice") : nullptr;
  // A missing member and one that isn't a string end in the same refusal.
  const std::string* number = v ? v->if_string() : nullptr;
  if (!number) return HubError::validation("invoice is required");
  // Counts characters, not bytes, of the text as sent, before the lookup trims it: surrounding
  // spaces count towards the 140. One above the maximum is enough to tell that the text is too
  // long.
  if (utf8::count(*number, kMaxReturnNumberChars + 1) > kMaxReturnNumberChars)
    return HubError::validation("Invoice number is too long");
  auto found = branch_return_lookup(app, *number, till.device_id);
  if (!found) return found.error();
  // No invoice is answered as JSON null, so the till can tell it from a failure.
  return *found ? std::move(**found) : json::Value();
}

}  // namespace pos_core::app
