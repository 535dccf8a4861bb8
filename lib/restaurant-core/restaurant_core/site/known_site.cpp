#include "restaurant_core/site/known_site.hpp"

#include "pos_core/json/value.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::known_site {

namespace json = pos_core::json;

std::optional<KnownSite> parse(std::string_view text) {
  auto v = json::parse(text, json::ParseMode::Raw);
  if (!v) return std::nullopt;
  if (const auto* list = v->if_array()) {
    if (list->size() != 2 || !(*list)[0].is_string() || !(*list)[1].is_string()) return std::nullopt;
    return KnownSite{(*list)[0].as_string(), (*list)[1].as_string()};
  }
  const auto* members = v->if_object();
  if (!members) return std::nullopt;
  const json::Value* url = nullptr;
  const json::Value* name = nullptr;
  for (const auto& m : *members) {
    const json::Value** slot = m.key == "url" ? &url : m.key == "name" ? &name : nullptr;
    if (!slot) continue;
    if (*slot) return std::nullopt;  // given twice
    *slot = &m.value;
  }
  if (!url || !name || !url->is_string() || !name->is_string()) return std::nullopt;
  return KnownSite{url->as_string(), name->as_string()};
}

RestResult<std::optional<KnownSite>> read_known_site(pos_core::db::Connection& conn) {
  auto stored = TRY(store::meta(conn, kKey));
  if (!stored) return std::optional<KnownSite>{};
  return parse(*stored);
}

RestResult<void> keep_known_site(pos_core::db::Connection& conn, const KnownSite& site) {
  json::Value o = json::Value::object();
  o.push_member("url", site.url);
  o.push_member("name", site.name);
  return store::set_meta(conn, kKey, json::to_string(o));
}

}  // namespace restaurant_core::known_site
