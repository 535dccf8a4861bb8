// Table letters, seats and covers.
//
// When the outlet lets several live orders share a table (the context's
// `multi_order_tables`), each order at a table carries a letter number
// `table_seq` from 1 to 702, shown as letters in bijective base 26 (1 = A,
// 26 = Z, 27 = AA, 702 = ZZ), and the guests of all the table's orders must
// fit its seats (an order counts at least 1 guest; a table without a seat
// count has 0 seats). Otherwise a table holds one live order.
//
// Letters come in blocks of 26: block 0 is A to Z (the outlet hub and
// stand-alone tills), block k (1 to 26) the two-letter letters beginning
// with the k-th letter, which a paired till cut off from its hub hands out
// (`device_block` of its short code) so that tills that cannot talk to each
// other do not give the same letter. `free_letter` gives the number after
// the highest one taken inside the block, else the lowest free one of the
// block, else the lowest free one of 1 to 701, else 702.
//
// The checks refuse with conflicts (engine/error.hpp); a late change (a
// paired till's change reaching the hub only now) never fails here: each
// collision becomes a note and the change is applied.
//
// Pure rules over the order environment; one event, one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/engine/error.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/engine/order_env.hpp"

namespace restaurant_core::engine {

std::string seq_letters(std::int64_t n);
std::int64_t device_block(std::string_view device_short);
std::int64_t free_letter(std::span<const std::int64_t> taken, std::int64_t block);

// The letter numbers of the table's other live orders, in the listed order.
std::vector<std::int64_t> taken_letters(const std::vector<TableOrder>& others);
std::int64_t next_table_seq(const OrderEnv& env, std::string_view table, std::string_view own_id);
std::int64_t cut_off_table_seq(const OrderEnv& env, std::string_view table, std::string_view own_id,
                               std::int64_t block);

// The other orders' ids joined by ", ".
std::string names(const std::vector<TableOrder>& orders);

struct SeatsOver {
  std::vector<TableOrder> others;
  std::int64_t guests = 0;
  std::int64_t seats = 0;
};
// None when the guests fit the table.
std::optional<SeatsOver> seats_over(const OrderEnv& env, std::string_view table, std::string_view own_id,
                                    std::int64_t covers);

EngineResult<void> check_table_free(const OrderEnv& env, std::string_view table, std::string_view own_id,
                                    std::int64_t covers, std::string_view hint, Notes& notes);
EngineResult<void> check_covers_fit(const OrderEnv& env, std::string_view table, std::string_view own_id,
                                    std::int64_t covers);
// Sets the state's letter; gives the proposed number back when a late order
// had to take another letter.
EngineResult<std::optional<std::int64_t>> assign_table_seq(model::OrderState& state, const OrderEnv& env,
                                                           std::optional<std::int64_t> proposed, Notes& notes);

}  // namespace restaurant_core::engine
