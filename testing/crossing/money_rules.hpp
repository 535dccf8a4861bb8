// The money rules of a till after two commands crossed on one order, and
// what a refused command must not have written.
//
// `money_rules(till)` checks every order the till holds, with figures read
// here from its rows (the order's live lines at the sample outlet's VAT of
// 15 %, the receipts linked to the order and the returns against them, the
// payments held on its bill) rather than from the bill the service prices:
// - an order paid has receipts net of returns equal to what its lines
//   charge, a closed one receipts equal to it (a return after the close is
//   a refund to a guest who left: booked as a return, the order stays
//   closed), and nothing held on either's bill;
// - a void order (a merged one included) has receipts net of returns of
//   0.00 and nothing of this till held on its bill (a stand-alone till has
//   no other device to give it back);
// - an open order's paid plus due on the bill screen is what its lines
//   charge, and what is due can be paid as the bill screen offers it: each
//   due part of the split the bill is locked in, else the whole bill, by
//   card, each payment taken, and the order then paid and sound as above;
// - the X report's payments by mode are the receipts' payments net of
//   refunds by mode plus the payments held on bills (checked before and
//   after the rest is paid).
// It answers each rule broken, in words naming the order and the figures;
// none when the till is sound. It pays what is due, so it comes last.
//
// `pay_due(till, order)` is that road alone: each refusal, in words.
//
// `digest(till)` is what two runs that did the same must agree on: the
// count of sales, returns, refund rows, outbox rows and audit rows by kind
// (but the record that a manager's PIN was checked, which stands whatever
// the command then does),
// each sale's order and total in receipt order, and each order's status,
// table, live lines, paid parts and payments held.
//
// The test's thread only.
#pragma once

#include <string>
#include <vector>

#include "crossing/sample_till.hpp"

namespace crossing {

std::vector<std::string> money_rules(SampleTill& till);
std::vector<std::string> pay_due(SampleTill& till, const std::string& order);
std::string digest(SampleTill& till);

}  // namespace crossing
