// The stock check of a priced cart: every line of a stock item that is not
// batch-tracked (batches are checked batch by batch when they are
// allocated) is compared with what the till believes is on hand, the latest
// stock snapshot in the warehouse less what this till sold that the server
// has not counted yet, reduced line by line so that later lines of one item
// see what earlier ones took. A line that takes more is marked "Only <n> in
// stock" (n never below 0): as its error under the stock policy block, as
// its warning under warn. Items without a snapshot, or with one that does
// not read, are never marked.
//
// Runs on the caller's connection; reads only. Only database failures and
// an unreadable settings record end the run.
#pragma once

#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/types/quote.hpp"

namespace pos_core::service::sales {

Result<void> check_stock(db::Connection& conn, std::string_view warehouse, const std::vector<PricedLine>& priced,
                         std::vector<types::QuotedLine>& lines);

}  // namespace pos_core::service::sales
