// The sample site's guest pages: what a guest's phone opens from the QR code
// on a table of the sample outlet, so that guest QR orders can be tried on a
// real till (`demo_erp --guest-qr`, scripts/run --demo).
//
// - GET "/guest": the outlet's tables, each a link to its own page (the
//   address its QR code holds).
// - GET "/guest?table=G5" (and "&lang=ar" for Arabic): the menu by item
//   group with each dish's price before VAT, a quantity (0 to `max_qty`) and
//   the choices of its modifier groups (a group of one choice as a list
//   starting on "Choose…", data-testid "guest-mod-<item code>-<group>"; a
//   group of several as boxes, "guest-mod-<item code>-<group>-<option>"),
//   the guest's name and phone and "Send order"; "Call a waiter" and "Ask
//   for the bill".
// - POST "/guest/order", a form (table, lang, name, phone, "qty.<item
//   code>", "mod.<item code>.<group>" per choice): the guest's order placed
//   on the site (FakeErp::place_qr) as a pending request of kind "order"
//   named "QR-WEB-<n>" and numbered <n>, from 1 in the order the pages place
//   requests, its lines at the outlet's prices with their choices (each
//   choice's price added to the line's amount), its subtotal before VAT and
//   its total what the guest pays (the outlet's VAT of 15 % on the net total
//   added, rounded half to even); answered with a page naming it
//   (data-request, data-number).
// - POST "/guest/call" (table, lang, kind "call_waiter" or "request_bill"):
//   a call from the table, placed likewise.
// A table the outlet does not have is 404; an order without a dish, with a
// quantity that is not a whole number from 0 to `max_qty`, with a dish
// lacking a choice its group asks for (the group's "min_select", as the till
// asks staff for it) or with more choices than the group takes, or a call of
// another kind places nothing and answers the table's page again, saying what
// is wrong (data-testid "guest-problem"), as a form does, with what the guest
// entered kept: the quantities as typed, the choices chosen, the name and the
// phone (a refused call keeps nothing: its form has none). The guest's name
// and phone are trimmed and kept to 60 and 20 characters. Every text on the
// pages is HTML-escaped.
//
// Thread safety: as the fake server's handlers (its own thread, one at a
// time); `serve_guest_pages` is called once, before guests arrive.
#pragma once

#include <cstdint>

#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"

namespace tavelo_testing {

inline constexpr std::string_view kGuestPagePath = "/guest";

void serve_guest_pages(FakeErpServer& server, FakeErp& erp, std::int64_t max_qty);

}  // namespace tavelo_testing
