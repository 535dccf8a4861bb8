/*
 * Keeps text values by key and builds the till's settings from one of them: the stored text is
 * parsed or replaced by defaults, then a missing number of scale decimals is filled in.
 */
#include "pos_core/repo/settings.hpp"

#include <algorithm>

namespace pos_core::repo::settings {

Result<std::optional<std::string>> get_raw(db::Connection& conn, std::string_view key) {
  return conn.query_text("SELECT value FROM settings WHERE key = ?1", key);
}

Result<void> set_raw(db::Connection& conn, std::string_view key, std::string_view value,
                     clock::Instant at) {
  TRY(conn.execute(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
      key, value, clock::iso(at)));
  return {};
}

types::Settings read_or_default(std::optional<std::string_view> stored) {
  if (!stored) return {};
  auto read = json::read_text<types::Settings>(*stored);
  if (!read) return {};
  return std::move(*read);
}

Result<types::Settings> get(db::Connection& conn) {
  auto stored = TRY(get_raw(conn, kAppSettingsKey));
  types::Settings s = read_or_default(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
  auto& scale = s.scale_barcode;
  // A stored number of decimals wins; only a missing one is derived.
  if (!scale.value_decimals) {
    if (scale.value_type == types::ScaleValueType::Weight) {
      scale.value_decimals = 3;
    } else {
      auto precision =
          TRY(conn.query_int64("SELECT currency_precision FROM profile_cache WHERE id = 1"));
      // Clamping comes before the cast, because -1 would otherwise wrap to a huge unsigned number.
      // Without a cached precision the decimals stay unset.
      if (precision) scale.value_decimals = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*precision, 0, 6));
    }
  }
  return s;
}

}  // namespace pos_core::repo::settings
