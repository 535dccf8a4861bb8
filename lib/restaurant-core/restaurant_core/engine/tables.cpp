/*
 * Numbers the orders at a table with letters and decides whether another order or more guests may
 * be there. The functions ask the environment for the table's other orders and work on that
 * answer; free_letter picks from their numbers, and seats_over adds up their guests for both seat
 * checks. A collision comes back as a conflict, or, for a late change, is let through. Only
 * assign_table_seq writes to the order state.
 */
#include "restaurant_core/engine/tables.hpp"

#include <algorithm>
#include <charconv>
#include <set>

namespace restaurant_core::engine {

// Builds the letters from the last to the first and then turns them round. Taking 1 off before
// each division makes A to Z the remainders 0 to 25, as there is no zero letter: 28 gives 27, so B
// and 1 left, then A, read as AB. Zero and negative numbers give an empty text.
std::string seq_letters(std::int64_t n) {
  std::string out;
  while (n > 0) {
    std::int64_t m = n - 1;
    out += static_cast<char>('A' + m % 26);
    n = m / 26;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::int64_t device_block(std::string_view device_short) {
  std::size_t start = device_short.size();
  while (start > 0 && device_short[start - 1] >= '0' && device_short[start - 1] <= '9') --start;
  std::string_view digits = device_short.substr(start);
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too long for 64 bits makes from_chars fail, and a zero is not above 0; both go on to
  // the byte sum. Otherwise the number wraps into 1 to 26, so 27 gives 1. Block 0 is never
  // returned.
  if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size() && n > 0)
    return ((n - 1) % 26) + 1;
  std::int64_t sum = 0;
  // Bytes are added unsigned; a negative sum would give a remainder, and so a block, out of range.
  for (unsigned char c : device_short) sum += c;
  return sum % 26 + 1;
}

std::int64_t free_letter(std::span<const std::int64_t> taken, std::int64_t block) {
  const std::set<std::int64_t> used(taken.begin(), taken.end());
  const std::int64_t low = 26 * block;
  // Block 25 covers 651 to 676 and block 26 covers 677 to 702. A higher block would be empty and
  // drop through to the search over 1 to 701.
  const std::int64_t high = low < 675 ? low + 26 : 702;
  std::int64_t candidate = low + 1;
  // Goes on after the highest number taken in the block, not into a gap: with 1 and 3 taken the
  // answer is 4. Numbers of other blocks do not count here.
  for (std::int64_t t : used)
    if (t > low && t <= high) candidate = std::max(candidate, t + 1);
  if (candidate <= high && !used.contains(candidate)) return candidate;
  // Reached when the block's last number is taken, so gaps are filled now: with only 26 taken,
  // block 0 gives 1.
  for (std::int64_t n = low + 1; n <= high; ++n)
    if (!used.contains(n)) return n;
  for (std::int64_t n = 1; n <= 701; ++n)
    if (!used.contains(n)) return n;
  // The last resort is returned without looking whether it is taken, so a caller gets a number in
  // any case, but here not surely a free one.
  return 702;
}

std::vector<std::int64_t> taken_letters(const std::vector<TableOrder>& others) {
  std::vector<std::int64_t> out;
  // Orders without a letter are left out, so the result may be shorter than the list.
  for (const TableOrder& o : others)
    if (o.table_seq) out.push_back(*o.table_seq);
  return out;
}

std::int64_t next_table_seq(const OrderEnv& env, std::string_view table, std::string_view own_id) {
  // Block 0 comes first, but a table with A to Z all taken goes on to 27, AA.
  return free_letter(taken_letters(env.table_orders(table, own_id)), 0);
}

std::int64_t cut_off_table_seq(const OrderEnv& env, std::string_view table, std::string_view own_id,
                               std::int64_t block) {
  return free_letter(taken_letters(env.table_orders(table, own_id)), block);
}

std::string names(const std::vector<TableOrder>& orders) {
  std::string out;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i) out += ", ";
    out += orders[i].local_id;
  }
  return out;
}

std::optional<SeatsOver> seats_over(const OrderEnv& env, std::string_view table, std::string_view own_id,
                                    std::int64_t covers) {
  SeatsOver over;
  over.others = env.table_orders(table, own_id);
  // An order alone at the table is never over, whatever its covers and even when the table has no
  // seat count.
  if (over.others.empty()) return std::nullopt;
  over.seats = env.table_seats(table).value_or(0);
  over.guests = std::max<std::int64_t>(covers, 1);
  // Covers of 0 or less count as one guest, here and for the asking order. With 3 guests at the
  // table and 2 more, 5 are compared with the seats.
  for (const TableOrder& o : over.others) over.guests += std::max<std::int64_t>(o.covers, 1);
  if (over.guests <= over.seats) return std::nullopt;
  return over;
}

namespace {

std::string guests_on_seats(std::string_view table, const SeatsOver& over) {
  return std::string(table) + " has " + std::to_string(over.guests) + " guests on " + std::to_string(over.seats) +
         " seats with order(s) " + names(over.others);
}

}  // namespace

// The hint only ends the text of a conflict; a note does not carry it.
EngineResult<void> check_table_free(const OrderEnv& env, std::string_view table, std::string_view own_id,
                                    std::int64_t covers, std::string_view hint, Notes& notes) {
  if (env.ctx().multi_order_tables) {
    auto over = seats_over(env, table, own_id, covers);
    if (!over) return {};
    if (env.late()) {
      notes.push_back("Table " + guests_on_seats(table, *over));
      return {};
    }
    std::string t(table);
    return fail(conflict("table " + t + " has no free seats: " + std::to_string(over->guests) + " guests on " +
                         std::to_string(over->seats) + " seats with order(s) " + names(over->others) + "; " +
                         std::string(hint)));
  }
  auto other = env.table_busy(table, own_id);
  if (!other) return {};
  if (env.late()) {
    notes.push_back("Table " + std::string(table) + " also has order " + *other + "; both stay at the table");
    return {};
  }
  return fail(conflict("table " + std::string(table) + " already has order " + *other + "; " + std::string(hint)));
}

EngineResult<void> check_covers_fit(const OrderEnv& env, std::string_view table, std::string_view own_id,
                                    std::int64_t covers) {
  // Unlike check_table_free this lets a late change pass without a note.
  if (!env.ctx().multi_order_tables || env.late()) return {};
  auto over = seats_over(env, table, own_id, covers);
  if (!over) return {};
  return fail(conflict("table " + std::string(table) + " has no free seats: " + std::to_string(over->guests) +
                       " guests on " + std::to_string(over->seats) + " seats with order(s) " + names(over->others)));
}

// The returned number is set only when a late order lost the proposed letter; in the other
// successful cases it is empty, also when the letter was picked here.
EngineResult<std::optional<std::int64_t>> assign_table_seq(model::OrderState& state, const OrderEnv& env,
                                                           std::optional<std::int64_t> proposed, Notes& notes) {
  if (!state.table || !env.ctx().multi_order_tables) {
    // A letter left from an earlier table or mode is cleared, so an order without a shared table
    // carries none.
    state.table_seq.reset();
    return std::optional<std::int64_t>{};
  }
  const std::string& table = *state.table;
  if (!proposed || *proposed <= 0) {
    state.table_seq = next_table_seq(env, table, state.local_id);
    return std::optional<std::int64_t>{};
  }
  // Set before the others are looked at, so the state has changed even when the conflict below is
  // returned.
  state.table_seq = *proposed;
  auto others = env.table_orders(table, state.local_id);
  auto holder = std::find_if(others.begin(), others.end(),
                             [&](const TableOrder& o) { return o.table_seq == *proposed; });
  if (holder == others.end()) return std::optional<std::int64_t>{};
  std::string given = seq_letters(*proposed);
  if (env.late()) {
    // Picked from the same table's orders, the holder's number among them. With A and C taken and
    // C proposed, the order becomes D and 3 is given back, so the caller still knows the printed
    // letter.
    std::int64_t next = next_table_seq(env, table, state.local_id);
    state.table_seq = next;
    notes.push_back("Table " + table + " also has order " + holder->local_id + " with letter " + given +
                    ": this order is now " + seq_letters(next) + " here (its device printed " + given + ")");
    return proposed;
  }
  return fail(conflict("table " + table + " already has order " + holder->local_id + " with letter " + given +
                       "; the outlet hub gives the next letter"));
}

}  // namespace restaurant_core::engine
