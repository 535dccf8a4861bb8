// Reads arbitrary bytes as the stored parts of a pricing rule and as a cart
// sent for pricing. The first byte picks what the rest is:
//   0  a rule's item rows (`items_json`) and a list of names;
//   1  numbers as stored text (quantities, percentages) read and written;
//   2  an item group tree, one "name<TAB>parent" per line (loops, chains and
//      self-parents included): every ancestor walk ends and stays bounded;
//   3  a cart as JSON text: read, then checked for its line limit and parent
//      links (which must end for any links).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/promotions/rule.hpp"
#include "pos_core/service/sales/cart_checks.hpp"
#include "pos_core/types/cart.hpp"

using namespace pos_core;

namespace {

void tree(std::string_view text) {
  promotions::ItemGroupTree groups;
  std::vector<std::string> names;
  while (!text.empty() && names.size() < 4096) {
    const std::size_t end = text.find('\n');
    std::string_view row = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t tab = row.find('\t');
    std::string name(row.substr(0, tab));
    std::optional<std::string> parent;
    if (tab != std::string_view::npos) parent = std::string(row.substr(tab + 1));
    groups.add(name, parent);
    names.push_back(std::move(name));
  }
  for (const std::string& n : names) {
    const auto walk = groups.ancestors_or_self(n);
    if (walk.empty() || walk.front() != n || walk.size() > promotions::ItemGroupTree::kMaxWalk + groups.size())
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      for (const auto& item : promotions::read_items(text))
        if (item.uom && item.uom->size() > text.size()) std::abort();
      (void)promotions::read_names(text);
      break;
    }
    case 1: {
      auto d = Decimal::from_text(text);
      if (d) {
        const std::string plain = money::fmt_plain(*d);
        auto back = Decimal::from_text(plain);
        if (!back || *back != *d) std::abort();
      }
      break;
    }
    case 2:
      tree(text);
      break;
    case 3: {
      auto cart = json::read_text<types::CartInput>(text);
      if (cart) (void)service::sales::check_cart(*cart);
      break;
    }
  }
  return 0;
}
