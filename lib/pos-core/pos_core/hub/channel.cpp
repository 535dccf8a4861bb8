#include "pos_core/hub/channel.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::hub::channel {

Result<std::optional<ClientRow>> get_client(db::Connection& conn, std::string_view client_id) {
  auto st = TRY(conn.prepare(
      "SELECT client_id, ext, kind, name, scope, secret_salt, secret_hash, revoked, created_at, last_seen_at "
      "FROM hub_client WHERE client_id = ?1"));
  TRY(st.bind_all(client_id));
  if (!TRY(st.step())) return std::optional<ClientRow>{};
  ClientRow r;
  r.client_id = st.text(0);
  r.ext = st.text(1);
  r.kind = st.text(2);
  r.name = st.text(3);
  auto scope = json::parse(st.text_view(4));
  r.scope = scope ? std::move(*scope) : json::Value();
  r.secret_salt = st.text(5);
  r.secret_hash = st.text(6);
  r.revoked = st.int64(7) != 0;
  r.created_at = st.text(8);
  r.last_seen_at = st.opt_text(9);
  return std::optional<ClientRow>(std::move(r));
}

Result<std::int64_t> touch_client(db::Connection& conn, std::string_view client_id, std::optional<std::string_view> peer,
                                  clock::Instant now) {
  return conn.execute(
      "UPDATE hub_client SET last_seen_at = ?1, last_peer = COALESCE(?2, last_peer) "
      "WHERE client_id = ?3 AND (last_seen_at IS NULL OR last_seen_at < ?4)",
      clock::iso(now), peer, client_id, clock::iso(now - kTouchEvery));
}

Result<std::string> clamp_name(std::optional<std::string_view> name, std::string_view fallback) {
  std::string_view chosen = name ? pos_core::text::trim(*name) : std::string_view();
  if (chosen.empty()) chosen = fallback;
  return pos_core::service::required_text(chosen, kMaxScreenName, "Screen name");
}

}  // namespace pos_core::hub::channel
