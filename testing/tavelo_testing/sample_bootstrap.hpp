// The bootstrap text of a realistic outlet, for benchmarks and tests that
// need a whole one: a Saudi outlet in SAR with VAT templates, scale rules,
// company header, payment methods, tax rows (idx descending), item tax
// templates, phone codes, denominations, a terminal, approvals and features.
// The counts of the repeated lists are chosen by the caller.
#pragma once

#include <cstdint>
#include <functional>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"

#include <string>

namespace tavelo_testing {

struct BootstrapSize {
  int taxes = 200;            // rows of "taxes"
  int tax_templates = 4;      // sales tax templates of the profile
  int payment_methods = 50;
  int item_templates = 20;    // item tax templates
  int item_template_rows = 5; // rows per item tax template
  int phone_codes = 20;
};

std::string sample_bootstrap(const BootstrapSize& size = {});
// The size of a small outlet: two tax rows, one template, two payment
// methods, one item tax template of one row, one phone code (for tests that
// store a bootstrap often).
BootstrapSize small_outlet();
// sample_bootstrap of that size.
std::string small_bootstrap();

// Stores a small sample bootstrap as the cached POS profile (currency SAR at
// `precision` places); aborts the test program when that fails.
void cache_profile(pos_core::db::Connection& conn, pos_core::clock::Instant now, std::int64_t precision = 2);
// The same with the raw bootstrap changed by `edit` before it is stored.
void cache_profile(pos_core::db::Connection& conn, pos_core::clock::Instant now, std::int64_t precision,
                   const std::function<void(pos_core::json::Value&)>& edit);

}  // namespace tavelo_testing
