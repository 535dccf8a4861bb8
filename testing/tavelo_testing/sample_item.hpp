// A pulled item record as the server sends it, for benchmarks and tests of
// the pull: "ITEM-<n>" in group "Mains", named in English and Arabic, a stock
// item in "Nos" with two barcodes and the units "Nos" (1) and "Box" (12).
#pragma once

#include "pos_core/json/value.hpp"

namespace tavelo_testing {

pos_core::json::Value sample_item(int n);

}  // namespace tavelo_testing
