// The money rules of the sample outlet after two commands crossed on one
// order, and what a refused command must not have written.
//
// `money_rules(outlet)` first brings the outlet together (Till A's queue at
// the hub and its copies read again, SampleOutlet::sync), then checks every
// order each device holds, with figures read here from the device's rows
// (the order's live lines at the sample outlet's VAT of 15 %, the payments
// held on its bill: this device's drawer, and other devices' shares the hub
// keeps) and from the receipts the outlet's rows hold: the stand-alone
// till's or the hub's own sales linked to the order, the sales Till A
// pushed to the hub that name it, and the returns against any of them,
// rather than from the bill the service prices:
// - an order paid has receipts net of returns equal to what its lines
//   charge, a closed one receipts equal to it (a return after the close is
//   a refund to a guest who left: booked as a return, the order stays
//   closed), and nothing held on either's bill;
// - a void order (a merged one included) has receipts net of returns of
//   0.00 and nothing held in the device's drawer on its bill (a stand-alone
//   till has no other device to give it back), unless a sync problem of a
//   device names the order (for its receipts, on the pair: a problem of the
//   hub and of each paired till holding a sale of it with no return
//   against it, the drawer that took the money);
// - an open order's paid plus due on each device's bill screen is what its
//   lines charge, and what is due can be paid as the bill screen offers it:
//   each due part of the split the bill is locked in, else the whole bill,
//   by card, each payment taken, on the device that holds the bill's equal
//   shares (Till A, when it took one), else on the stand-alone till or the
//   hub; the order then paid on every device and sound as above;
// - no dish is paid twice: no order line (whole, or one share of it) is on
//   two parts of a device's bill whose sales stand (checked before and
//   after the rest is paid);
// - each device's X report's payments by mode are its receipts' payments
//   net of refunds by mode plus the payments held in its drawer on bills
//   (checked before and after the rest is paid).
// On the pair, besides: every sale and return of Till A is at the hub, the
// shares of Till A the hub keeps are what Till A holds, and Till A's copies
// of the orders and their bills are the hub's (SampleOutlet::copies_differ).
// It answers each rule broken, in words naming the device, the order and
// the figures; none when the outlet is sound. It pays what is due, so it
// comes last.
//
// `pay_due(outlet, order, on, took)` is that road alone (on `on` when given), and
// Till A's work then brought to the hub: each refusal, in words.
//
// `Tender`: a payment a device answered ok, by its mode, amount and slip
// reference (unique in a run). `money_rules(outlet, took)` adds the
// tenders its own road of paying what is due took.
//
// `tenders_stand_once(outlet, took)`: every tender answered ok stands
// exactly once: in one invoice that reached the hub (the hub's own or a
// paired till's it relayed, or the stand-alone till's own, by its
// reference; a cash tender, which has none, is only counted in its
// drawer), or, in none, in a refund on
// the device that took it or in a sync problem shown on both devices naming
// its amount and mode; and each device's X counts what its own drawer took
// (its tenders by mode, less the refunds it gave). Each breach, in words.
//
// `digest(outlet)` is what two runs that did the same must agree on, for
// each device: the count of sales, returns, refund rows, outbox rows and
// audit rows by kind (but the record that a manager's PIN was checked,
// which stands whatever the command then does), each sale's order and total
// in receipt order, and each order's status, table, live lines, paid parts
// and payments held (on the hub, an open order's bill by its parts as the
// bill screen shows them, whatever stage of open it is at); of Till A, whose orders are
// copies of the hub's, only the payments its drawer holds on each.
//
// The test's thread only.
#pragma once

#include <string>
#include <vector>

#include "crossing/sample_outlet.hpp"

namespace crossing {

struct Tender {
  std::string device;  // "Hub", "Till A" or "Till"
  std::string mode;
  std::string amount;
  std::string reference;
};

std::vector<std::string> money_rules(SampleOutlet& outlet, std::vector<Tender>* took = nullptr);
std::vector<std::string> tenders_stand_once(SampleOutlet& outlet, const std::vector<Tender>& took);
std::vector<std::string> pay_due(SampleOutlet& outlet, const std::string& order, SampleTill* on = nullptr,
                                 std::vector<Tender>* took = nullptr);
std::string digest(SampleOutlet& outlet);

}  // namespace crossing
