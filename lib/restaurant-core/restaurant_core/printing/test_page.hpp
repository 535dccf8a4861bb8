// The test page of a printer being set up: the address or queue, paper,
// dots and columns, QR mode, whether it prints bills, the code pages with
// their numbers, an accented sample line, a digit ruler exactly one line
// long, a sample block for every kitchen station this printer prints for
// (up to three item names in the station's second language), a block for
// bills when it prints them, and a QR code.
//
// `test_samples` gathers, in one database step, the blocks and the time text
// ("%Y-%m-%d %H:%M" in the outlet's zone); `test_job` lays the page out;
// `test_text_size` is the size of the sample names, dots / max(chars, 1) x
// 2.2 x 1.3 kept to 8..96.
//
// `PrintOutcome` is what a print command answers: {"ok","printer",
// "problem"} (printer and problem null when none) and "unconfirmed" only
// when true; read back, a missing "unconfirmed" is false. Nothing prints a
// failed bill, receipt, report or test page again by itself: its problem
// says where to print it again (`kAgainFromTheBill`, `kAgainFromTheReport`,
// `kAgainTestPage`).
//
// Pure functions over the caller's connection and builder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/escpos/builder.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/text_raster/text_raster.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/printing/printers.hpp"

namespace restaurant_core::printing {

struct TestSample {
  std::string label;
  std::vector<std::string> names;
  std::optional<std::string> language;
  bool operator==(const TestSample&) const = default;
};

struct TestSamples {
  std::vector<TestSample> samples;
  std::string time_text;
};

inline constexpr std::string_view kAgainFromTheBill = "print it again from the bill";
inline constexpr std::string_view kAgainFromTheReport = "print it again from the report";
inline constexpr std::string_view kAgainTestPage = "print the test page again";

struct PrintOutcome {
  bool ok = false;
  std::optional<std::string> printer;
  std::optional<std::string> problem;
  bool unconfirmed = false;
  bool operator==(const PrintOutcome&) const = default;
};

float test_text_size(const pos_core::escpos::PrinterProfile& profile);

RestResult<TestSamples> test_samples(pos_core::db::Connection& conn, const pos_core::clock::Clock& clock,
                                     const PrinterConfig& printer);

RestResult<pos_core::escpos::Bytes> test_job(const PrinterConfig& printer, const TestSamples& samples,
                                             const pos_core::text_raster::TextRaster* raster);

inline pos_core::json::Value true_or_absent(bool on) { return on ? pos_core::json::Value(true) : pos_core::json::Value(); }

}  // namespace restaurant_core::printing

namespace pos_core::json {

template <>
struct Record<restaurant_core::printing::PrintOutcome> {
  using T = restaurant_core::printing::PrintOutcome;
  static constexpr std::string_view name = "PrintOutcome";
  static constexpr auto fields = std::tuple{
      field("ok", &T::ok, Need::Required),
      field("printer", &T::printer, Need::Optional),
      field("problem", &T::problem, Need::Optional),
      field("unconfirmed", &T::unconfirmed, Need::Default, &Codec<bool>::read,
            &restaurant_core::printing::true_or_absent)
          .skip_null()
          .described(&schema::boolean),
  };
};

}  // namespace pos_core::json
