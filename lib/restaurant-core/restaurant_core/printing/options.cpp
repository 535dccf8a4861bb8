#include "restaurant_core/printing/options.hpp"

#include "pos_core/logging/log.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::printing {

namespace {
constexpr pos_core::logging::Target kLog{"restaurant_core::printing"};
}

RestResult<void> PrintOptions::validate() const {
  if (kot_copies < 1 || kot_copies > 3) return error::fail(RestError(ErrorCode::Validation, "Kitchen ticket copies: 1 to 3"));
  if (receipt_copies < 1 || receipt_copies > 2) return error::fail(RestError(ErrorCode::Validation, "Receipt copies: 1 to 2"));
  return {};
}

RestResult<PrintOptions> load_print_options(pos_core::db::Connection& conn) {
  auto stored = TRY(store::meta(conn, kPrintOptionsKey));
  if (!stored) return PrintOptions{};
  auto read = pos_core::json::read_text<PrintOptions>(*stored, settings_limits());
  if (!read || !read->validate()) {
    kLog.warn("print options not read: printing as by default");
    return PrintOptions{};
  }
  return *read;
}

RestResult<PrintOptions> save_print_options(pos_core::db::Connection& conn, const PrintOptions& options) {
  TRY(options.validate());
  TRY(store::set_meta(conn, kPrintOptionsKey, pos_core::json::to_text(options)));
  return load_print_options(conn);
}

pos_core::escpos::Bytes copies_of(pos_core::escpos::Bytes document, std::uint8_t copies) {
  if (copies <= 1) return document;
  pos_core::escpos::Bytes out;
  out.reserve(document.size() * copies);
  for (std::uint8_t i = 0; i < copies; ++i) out.insert(out.end(), document.begin(), document.end());
  return out;
}

}  // namespace restaurant_core::printing
