/*
 * Turns order lines into the parts of a split bill. The order's lines become split sources first,
 * with catalogue details filled in and cancelled lines dropped; build_parts then places each
 * source whole on a part chosen by the split mode, divides the lines that several parts share, and
 * finally lets the recorded payments override the result. That order matters: share targets are
 * positions in the list of parts, and paid shares can only be found once the lines have been
 * divided. A line that cannot be shared is reported in the problems map under its line id and does
 * not stop the build.
 */
#include "restaurant_core/bill/parts.hpp"

#include <algorithm>
#include <set>

#include "pos_core/base/text.hpp"
#include "restaurant_core/bill/shares.hpp"

namespace restaurant_core::bill {

namespace model = engine::model;

namespace {

// Codes 0 and 1 come from a share error; keep_paid_parts passes 2 itself when a paid share has no
// counterpart in the current split.
std::string_view problem_code(int code) {
  switch (code) {
    case 0: return "whole_uom";
    case 1: return "too_small";
    default: return "bad_parts";
  }
}

// The first `limit` code points of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t limit) {
  // Only bytes that start a code point are counted, so the cut never falls inside one. With a
  // limit of 1, a two-byte letter followed by "a" is cut at byte 2, keeping the letter whole.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == limit) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

std::string part_id(std::string_view prefix, std::int64_t n) { return std::string(prefix) + std::to_string(n); }

struct SharedLine {
  std::vector<BillLine> lines;  // one per target, in target order
};

// Divides one source over k targets: quantities first, then the children, then the line's own
// money. Any pricing error abandons the whole line, so the caller never gets a partly divided one.
std::expected<SharedLine, shares::ShareError> share_line(const SplitSource& src, std::size_t k, const Precisions& p) {
  std::vector<Decimal> qtys;
  // Quantities already fixed on the line win only if there is exactly one for each target; a split
  // over another number of parts computes new ones.
  if (k >= 2 && src.share_qtys.size() == k) {
    qtys = src.share_qtys;
  } else {
    auto q = shares::share_quantities(src.qty, static_cast<std::uint32_t>(std::min<std::size_t>(k, 1000)), p.qty,
                                      src.whole, src.uom.empty() ? std::nullopt : std::optional<std::string_view>(src.uom));
    if (!q) return std::unexpected(std::move(q).error());
    qtys = std::move(*q);
  }
  // A child that cannot be divided is folded into its line: the line's
  // shares then carry the line's amount and the child's, each rounded as the
  // whole line bills them, so the shares still add up to the whole line.
  Decimal total = shares::round(src.qty * src.rate, p.money);
  std::vector<std::pair<std::size_t, std::vector<shares::PricedShare>>> children;
  for (std::size_t c = 0; c < src.children.size(); ++c) {
    const ChildSource& child = src.children[c];
    const Decimal total_qty = src.qty * child.qty;
    auto child_qtys = shares::share_quantities(total_qty, static_cast<std::uint32_t>(k), p.qty, child.whole,
                                               child.uom.empty() ? std::nullopt
                                                                 : std::optional<std::string_view>(child.uom));
    // A child is divided only if every share gets a positive quantity, so no part lists a child
    // with nothing of it.
    const bool divisible =
        child_qtys && std::all_of(child_qtys->begin(), child_qtys->end(), [](const Decimal& d) { return d.is_positive(); });
    // For example, a line of 2 at 30.00 with 1.5 of a child at 5.00 for each unit has a child
    // quantity of 3. If that cannot be divided, the amount to share is 60.00 + 15.00 = 75.00, and
    // no share lists the child.
    if (!divisible) {
      total += shares::round(total_qty * child.rate, p.money);
      continue;
    }
    auto priced = shares::price_shares(total_qty, child.rate, *child_qtys, p.money, p.rate);
    if (!priced) return std::unexpected(std::move(priced).error());
    children.emplace_back(c, std::move(*priced));
  }
  // This must follow the loop over the children, because total grows with each one folded in.
  auto priced = shares::price_amount(src.qty, total, qtys, p.money, p.rate);
  if (!priced) return std::unexpected(std::move(priced).error());
  SharedLine out;
  for (std::size_t j = 0; j < k; ++j) {
    BillLine line;
    line.line_id = src.line_id;
    line.qty = (*priced)[j].qty;
    line.rate = (*priced)[j].rate;
    // The index is the child's position in the source, not in this list. If the second of three
    // children was folded in, the shares carry indexes 0 and 2.
    for (const auto& [index, list] : children) line.children.push_back(ChildLine{list[j].qty, list[j].rate, index});
    line.share = ShareMark{static_cast<std::uint32_t>(j + 1), static_cast<std::uint32_t>(k)};
    out.lines.push_back(std::move(line));
  }
  return out;
}

// A line paid whole matches only an undivided line, and a paid share matches only a share with the
// same number, counted from 1.
bool same_place(const BillLine& line, const store::PaidLine& paid) {
  if (line.line_id != paid.line_id) return false;
  if (!paid.share_no) return !line.share;
  return line.share && line.share->index == *paid.share_no;
}

bool recorded(const store::PaidPart& record, const BillLine& line) {
  return std::any_of(record.lines.begin(), record.lines.end(),
                     [&](const store::PaidLine& paid) { return same_place(line, paid); });
}

// A part id the parts do not use yet, for lines that find every part paid.
std::string new_part_id(const std::vector<BillPart>& parts, SplitMode mode) {
  const auto used = [&](const std::string& id) {
    return std::any_of(parts.begin(), parts.end(), [&](const BillPart& p) { return p.id == id; });
  };
  // The search starts after the current number of parts: with bill-1 and bill-2 present it tries
  // bill-3 first, and goes on while an id is taken.
  if (mode == SplitMode::Item) {
    for (std::size_t n = parts.size() + 1;; ++n)
      if (std::string id = part_id("bill-", static_cast<std::int64_t>(n)); !used(id)) return id;
  }
  if (!used("shared")) return "shared";
  for (std::int64_t n = 2;; ++n)
    if (std::string id = part_id("shared-", n); !used(id)) return id;
}

// Paid parts stay as they were paid; what lands on them goes to a part
// still to be paid.
void keep_paid_parts(BuiltParts& out, const std::vector<SplitSource>& sources, SplitMode mode,
                     const store::BillProgress& progress) {
  auto& parts = out.parts;
  const auto index_of = [&](std::string_view id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (parts[i].id == id) return i;
    return std::nullopt;
  };
  for (const store::PaidPart& record : progress.parts) {
    auto at = index_of(record.part_id);
    // A paid part that the current split does not produce is still kept. It is appended, so the
    // positions of the other parts do not move, and it is held by index because push_back may
    // reallocate the vector.
    if (!at) {
      BillPart missing;
      missing.id = record.part_id;
      parts.push_back(std::move(missing));
      at = parts.size() - 1;
    }
    for (const store::PaidLine& paid : record.lines) {
      auto src = std::find_if(sources.begin(), sources.end(),
                              [&](const SplitSource& s) { return s.line_id == paid.line_id; });
      // The paid line is no longer among the sources, for instance because it was cancelled, so
      // there is nothing to place.
      if (src == sources.end()) continue;
      if (std::any_of(parts[*at].lines.begin(), parts[*at].lines.end(),
                      [&](const BillLine& l) { return same_place(l, paid); }))
        continue;
      // A line paid whole is first taken off every part, including any shares the current split
      // made of it, and then rebuilt from its source. Without the erase it would be billed twice.
      if (!paid.share_no) {
        for (BillPart& part : parts)
          std::erase_if(part.lines, [&](const BillLine& l) { return l.line_id == paid.line_id; });
        parts[*at].lines.push_back(whole(*src));
        continue;
      }
      // A paid share is moved from wherever the split put it, keeping the quantity and rate it has
      // there.
      std::optional<BillLine> found;
      for (BillPart& part : parts) {
        auto it = std::find_if(part.lines.begin(), part.lines.end(),
                               [&](const BillLine& l) { return same_place(l, paid); });
        if (it == part.lines.end()) continue;
        found = std::move(*it);
        part.lines.erase(it);
        break;
      }
      if (found)
        parts[*at].lines.push_back(std::move(*found));
      else
        out.problems[paid.line_id] = std::string(problem_code(2));
    }
  }
  // Second pass: whatever sits on a recorded part without being in its record was not paid there
  // and has to leave it. It runs after the paid lines are home, so none of them is taken for a
  // stray.
  std::vector<BillLine> strays;
  for (BillPart& part : parts) {
    const store::PaidPart* record = progress.part(part.id);
    if (!record) continue;
    for (auto it = part.lines.begin(); it != part.lines.end();) {
      if (recorded(*record, *it)) {
        ++it;
        continue;
      }
      strays.push_back(std::move(*it));
      it = part.lines.erase(it);
    }
  }
  if (strays.empty()) return;
  // Strays go to the first part that is neither marked paid nor recorded. If an undivided bill
  // "all" was paid with L1 and L2 came later, no such part exists, so L2 lands on a new part
  // "shared".
  auto target = std::find_if(parts.begin(), parts.end(),
                             [&](const BillPart& p) { return !progress.paid.contains(p.id) && !progress.part(p.id); });
  if (target == parts.end()) {
    BillPart added;
    added.id = new_part_id(parts, mode);
    parts.push_back(std::move(added));
    target = parts.end() - 1;
  }
  for (BillLine& line : strays) target->lines.push_back(std::move(line));
}

}  // namespace

// Produces the records that same_place later compares with: no share number means the line was
// paid undivided.
std::vector<store::PaidLine> paid_lines(const BillPart& part) {
  std::vector<store::PaidLine> out;
  out.reserve(part.lines.size());
  for (const BillLine& line : part.lines)
    out.push_back({line.line_id, line.share ? std::optional<std::uint32_t>(line.share->index) : std::nullopt});
  return out;
}

// An item code that is missing or blank after trimming means the modifier is no item of its own.
// Its price then goes into the line's rate and its text into the notes.
std::optional<std::string> billed_as_item(const model::Modifier& modifier) {
  if (!modifier.item_code) return std::nullopt;
  std::string_view code = pos_core::text::trim(*modifier.item_code);
  if (code.empty()) return std::nullopt;
  return std::string(code);
}

// Modifiers billed as items are left out here, since they appear as children of the line. A
// quantity other than 1 is put before the text, as in "2 x Extra cheese".
std::vector<std::string> line_notes(const std::vector<model::Modifier>& modifiers) {
  std::vector<std::string> out;
  for (const model::Modifier& m : modifiers) {
    if (billed_as_item(m)) continue;
    const std::string& text = m.name ? *m.name : m.option;
    if (m.qty != Decimal(1))
      out.push_back(shares::plain(m.qty) + " x " + text);
    else
      out.push_back(text);
  }
  return out;
}

std::vector<SplitSource> sources(const std::vector<model::Line>& lines, const CatalogLookup& lookup) {
  std::vector<SplitSource> out;
  for (const model::Line& line : lines) {
    if (line.status == "cancelled") continue;
    SplitSource s;
    const CatalogEntry entry =
        lookup(line.item_code, line.uom ? std::optional<std::string_view>(*line.uom) : std::nullopt);
    s.seat = line.seat;
    s.line_id = line.line_id;
    s.item_code = line.item_code;
    s.item_name = line.item_name ? *line.item_name : entry.item_name;
    s.uom = entry.uom;
    s.whole = entry.whole;
    s.rate = line.rate;
    for (const model::Modifier& m : line.modifiers) {
      if (auto code = billed_as_item(m)) {
        const CatalogEntry child = lookup(*code, std::nullopt);
        s.children.push_back(ChildSource{*code, m.name ? *m.name : child.item_name, child.uom, m.qty, m.price_delta,
                                         child.whole});
      } else {
        // The rate is for one unit of the line: 10.00 with two of a modifier at 1.50 becomes
        // 13.00. Child quantities are likewise for one unit, and are multiplied by the line's
        // quantity later.
        s.rate += m.price_delta * m.qty;
      }
    }
    std::vector<std::string> notes = line_notes(line.modifiers);
    if (line.notes && !line.notes->empty()) notes.push_back(*line.notes);
    if (!notes.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i) joined += "; ";
        joined += notes[i];
      }
      s.notes = first_chars(joined, kMaxNoteChars);
    }
    if (line.share_count > 1) s.share_qtys = line.share_qtys;
    s.qty = line.qty;
    out.push_back(std::move(s));
  }
  return out;
}

// The line and each child are rounded separately before adding, as share_line does for its total;
// rounding only the sum could give a different amount.
Decimal BillLine::amount(std::uint32_t money) const {
  Decimal total = shares::round(qty * rate, money);
  for (const ChildLine& c : children) total += shares::round(c.qty * c.rate, money);
  return total;
}

BillLine whole(const SplitSource& source) {
  BillLine line;
  line.line_id = source.line_id;
  line.qty = source.qty;
  line.rate = source.rate;
  for (std::size_t i = 0; i < source.children.size(); ++i) {
    const ChildSource& c = source.children[i];
    line.children.push_back(ChildLine{source.qty * c.qty, c.rate, i});
  }
  return line;
}

// Without progress, or with no recorded parts, the result depends on the split alone. None and
// Equal both give a single part "all", and Equal returns it without looking at the records.
BuiltParts build_parts(const std::vector<SplitSource>& sources, const SplitRequest& split, const Precisions& p,
                       const store::BillProgress* progress) {
  BuiltParts out;
  auto& parts = out.parts;
  switch (split.mode) {
    case SplitMode::None:
    case SplitMode::Equal: {
      BillPart all;
      all.id = "all";
      for (const SplitSource& s : sources) all.lines.push_back(whole(s));
      parts.push_back(std::move(all));
      // One bill paid keeps what it was paid for: a dish that reached the
      // order after it (its sale taken on a till cut off from the hub)
      // is a part of its own to pay.
      if (split.mode == SplitMode::None && progress && !progress->parts.empty())
        keep_paid_parts(out, sources, split.mode, *progress);
      return out;
    }
    case SplitMode::Item: {
      // Zero bills counts as one, so there is always a part for the lines to land on.
      const std::uint32_t n = split.bills == 0 ? 1 : split.bills;
      parts.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) parts[i].id = part_id("bill-", static_cast<std::int64_t>(i) + 1);
      for (const SplitSource& s : sources) {
        // Assignments count from 0 while ids count from 1. A missing or negative assignment falls
        // to the first bill and one too high to the last: with 2 bills, 5 becomes position 1,
        // which is bill-2.
        std::size_t target = 0;
        if (auto it = split.assign.find(s.line_id); it != split.assign.end() && it->second > 0)
          target = it->second >= static_cast<std::int64_t>(n) ? n - 1 : static_cast<std::size_t>(it->second);
        parts[target].lines.push_back(whole(s));
      }
      break;
    }
    case SplitMode::Seat: {
      // The ordered set fixes the positions that shares refer to: seats 5 and 2 plus an unseated
      // line give seat-2, seat-5, shared. A seat of zero or below counts as unseated.
      std::set<std::int64_t> seats;
      bool unseated = false;
      for (const SplitSource& s : sources) {
        if (s.seat && *s.seat > 0)
          seats.insert(*s.seat);
        else
          unseated = true;
      }
      for (std::int64_t seat : seats) {
        BillPart part;
        part.seat = seat;
        part.id = part_id("seat-", seat);
        for (const SplitSource& s : sources)
          if (s.seat == seat) part.lines.push_back(whole(s));
        parts.push_back(std::move(part));
      }
      if (unseated) {
        BillPart shared;
        shared.id = "shared";
        for (const SplitSource& s : sources)
          if (!s.seat || *s.seat <= 0) shared.lines.push_back(whole(s));
        parts.push_back(std::move(shared));
      }
      break;
    }
  }

  for (const auto& [line_id, indices] : split.shares) {
    auto src = std::find_if(sources.begin(), sources.end(), [&](const SplitSource& s) { return s.line_id == line_id; });
    if (src == sources.end() || indices.size() < 2) continue;
    // Out-of-range positions are dropped and duplicates merge. With three parts, {2, 0, 2} becomes
    // {0, 2}: part 0 gets share 1 and part 2 gets share 2.
    std::set<std::size_t> targets;
    for (std::int64_t i : indices)
      if (i >= 0 && i < static_cast<std::int64_t>(parts.size())) targets.insert(static_cast<std::size_t>(i));
    auto shared = share_line(*src, targets.size(), p);
    // The line is still whole on the part its mode chose, and stays there. Erasing it before this
    // check would lose it from the bill.
    if (!shared) {
      out.problems[line_id] = std::string(problem_code(shared.error().code));
      continue;
    }
    for (BillPart& part : parts)
      std::erase_if(part.lines, [&](const BillLine& l) { return l.line_id == line_id; });
    std::size_t j = 0;
    for (std::size_t target : targets) parts[target].lines.push_back(std::move(shared->lines[j++]));
  }
  if (progress && !progress->parts.empty()) keep_paid_parts(out, sources, split.mode, *progress);
  return out;
}

}  // namespace restaurant_core::bill
