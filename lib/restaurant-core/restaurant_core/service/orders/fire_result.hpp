// The answer of a fire: the order after it, the tickets it made and how
// each of them printed.
//
// `FireResult` is written "order", "kots", "printed", "alreadyPrinted" in
// that order. Read back (an outlet hub's answer to a paired till), "order",
// "kots" and "printed" are required ("missing field `printed`"),
// "alreadyPrinted" may be left out and then reads false, unknown keys are
// ignored and a key given twice is refused; the array form of the four
// values (three or four elements) reads the same way. `read_fire_result`
// turns a failed read into Internal "serialization error: " + the reader's
// message.
//
// `merge_fire` joins the answers of one fire sent as several events: the
// newer order, the earlier tickets and prints followed by the newer ones,
// and "alreadyPrinted" when either said so.
//
// Plain records and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::service {

struct FireResult {
  record::OrderRecord order;
  std::vector<record::KotRecord> kots;
  std::vector<printing::PrintedKot> printed;
  bool already_printed = false;
  bool operator==(const FireResult&) const = default;
};

FireResult merge_fire(std::optional<FireResult> earlier, FireResult newer);

RestResult<FireResult> read_fire_result(const pos_core::json::Value& value);

}  // namespace restaurant_core::service

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::FireResult> {
  using T = restaurant_core::service::FireResult;
  static constexpr std::string_view name = "FireResult";
  static constexpr auto fields = std::tuple{
      field("order", &T::order, Need::Required),
      field("kots", &T::kots, Need::Required),
      field("printed", &T::printed, Need::Required),
      field("alreadyPrinted", &T::already_printed, Need::Default),
  };
};

}  // namespace pos_core::json
