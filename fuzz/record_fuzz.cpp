// Reads arbitrary text as a small nested record through the declarative
// reader. A read either fails with a message or gives a record whose written
// text reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"

using namespace pos_core;

namespace {
enum class Mode { Cash, Card, Credit };
struct Line {
  std::string code;
  std::int64_t qty = 0;
  // No default, so an empty optional keeps a missing rate apart from a rate of 0.
  std::optional<double> rate;
};
struct Doc {
  std::string name;
  std::optional<std::string> note;
  bool paid = false;
  Mode mode = Mode::Cash;
  std::vector<Line> lines;
  std::uint64_t seq = 0;
  json::Value extra;
};
}  // namespace

// The JSON templates pick up this specialisation and the two Record ones at compile time, so all
// three must be declared before the fuzz entry point first uses Doc.
template <>
struct pos_core::json::EnumText<Mode> {
  static constexpr std::string_view name = "Mode";
  // The count is part of the type: a fourth row with the 3 left as it is fails to compile, while a
  // 4 without a new row leaves a spare entry that pairs Cash with an empty text.
  static constexpr std::array<std::pair<Mode, std::string_view>, 3> table{
      {{Mode::Cash, "cash"}, {Mode::Card, "card"}, {Mode::Credit, "credit"}}};
};
template <>
struct pos_core::json::Record<Line> {
  static constexpr std::string_view name = "Line";
  static constexpr auto fields = std::tuple{
      field("code", &Line::code, Need::Required),
      field("qty", &Line::qty),
      field("rate", &Line::rate, Need::Optional),
  };
};
template <>
struct pos_core::json::Record<Doc> {
  static constexpr std::string_view name = "Doc";
  static constexpr auto fields = std::tuple{
      field("name", &Doc::name, Need::Required), field("note", &Doc::note, Need::Optional),
      field("paid", &Doc::paid),                 field("mode", &Doc::mode),
      field("lines", &Doc::lines),               field("seq", &Doc::seq),
      field("extra", &Doc::extra),
  };
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = json::read_text<Doc>(text);
  if (!doc) {
    if (doc.error().empty()) std::abort();
    return 0;
  }
  auto again = json::read_text<Doc>(json::to_text(*doc));
  if (!again) std::abort();
  // Doc and Line define no operator==, so the two records are compared by their written text. A
  // member added to a struct but not to its fields tuple would go unnoticed here.
  if (json::to_text(*again) != json::to_text(*doc)) std::abort();
  return 0;
}
