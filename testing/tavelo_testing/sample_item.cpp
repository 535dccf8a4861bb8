/*
 * Builds one item record as a JSON object from n alone, so the same n gives the same record.
 */
#include "tavelo_testing/sample_item.hpp"

#include <string>
#include <utility>

namespace tavelo_testing {

pos_core::json::Value sample_item(int n) {
  using pos_core::json::Value;
  Value it = Value::object();
  it.push_member("item_code", "ITEM-" + std::to_string(n));
  it.push_member("item_name", "Item number " + std::to_string(n));
  it.push_member("item_name_ar", "صنف " + std::to_string(n));
  it.push_member("item_group", "Mains");
  it.push_member("stock_uom", "Nos");
  it.push_member("is_stock_item", 1);
  Value barcodes = Value::array();
  for (int b = 0; b < 2; ++b) {
    Value row = Value::object();
    // Multiplying by ten leaves the last digit for b, so neighbouring items do not share a
    // barcode: item 7 gets "62870" for Nos and "62871" for Box.
    row.push_member("barcode", "628" + std::to_string(n * 10 + b));
    row.push_member("uom", b == 0 ? "Nos" : "Box");
    barcodes.push(std::move(row));
  }
  it.push_member("barcodes", std::move(barcodes));
  Value uoms = Value::array();
  // The conversion factors are text, not JSON numbers.
  for (auto [u, f] : {std::pair{"Nos", "1"}, std::pair{"Box", "12"}}) {
    Value row = Value::object();
    row.push_member("uom", u);
    row.push_member("conversion_factor", f);
    uoms.push(std::move(row));
  }
  it.push_member("uoms", std::move(uoms));
  it.push_member("modified", "2026-01-05 10:00:00");
  return it;
}

}  // namespace tavelo_testing
