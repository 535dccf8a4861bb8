// PosApp::hub_pair: a till pairs with the outlet hub, or a removed till
// comes back, with a code a manager issued on the hub.
#include <algorithm>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/hub/device_names.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;

constexpr logging::Target kLog{"pos_core::hub::pair"};

// One text answers a malformed code, an unknown code and a code used up between lookup and
// consumption, so the reply does not tell the caller which of these it was.
constexpr std::string_view kWrongCode = "The pairing code is wrong, expired or already used";
constexpr std::string_view kTooMany = "Too many wrong pairing codes; show a new pairing code on the branch master";
constexpr std::string_view kBadRegistration = "tavelo erp returned an invalid device registration";
// Counted in characters by first_chars, not in bytes, for both the app version and the platform.
// Longer values are shortened, not refused.
constexpr std::size_t kMaxVersionChars = 32;

// The first n characters, cut where a character starts (no ellipsis: the
// value is stored, not shown).
std::optional<std::string> first_chars(std::optional<std::string> text, std::size_t n) {
  // An absent value stays absent. Otherwise pos moves by whole UTF-8 characters: for "éa" with n =
  // 1 it goes from 0 to 2, the two bytes of "é", so the cut never splits a character.
  if (!text) return text;
  std::size_t pos = 0;
  for (std::size_t chars = 0; pos < text->size() && chars < n; ++chars) pos += utf8::next(*text, pos).len;
  text->resize(pos);
  return text;
}

// An absent value becomes a JSON null, so the key is still present in the reply or audit detail.
json::Value opt(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

// One to 24 ASCII letters, digits, "_" or "-": "T-01_a" passes, "T 01" fails on the space. Taking
// each byte as unsigned char keeps the bytes of non-ASCII characters out of the ranges.
bool valid_offline_prefix(std::string_view prefix) {
  return !prefix.empty() && prefix.size() <= 24 && std::all_of(prefix.begin(), prefix.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// What the ERP server answered for a till, checked before anything of it is
// written.
bool valid_registration(const erp::RegisterResult& reg, std::string_view device_id) {
  // The answer must name the very device that was asked for, byte for byte, and a short id of
  // blanks alone counts as missing. The short id and prefix go into the terminal row, so hub_pair
  // calls this before it opens the storing transaction.
  return reg.device_id == device_id && valid_offline_prefix(reg.offline_prefix) &&
         !pos_core::text::trim(reg.device_short).empty();
}

// The label becomes part of the message the till gets, as in "device id is required" or "Invalid
// device id". The limit of 64 is in bytes, which equals characters here because only ASCII passes.
Result<std::string> checked_id(const std::optional<std::string>& value, std::string_view label) {
  if (!value) return error::fail(error::validation(std::string(label) + " is required"));
  const bool ok = value->size() <= 64 && std::all_of(value->begin(), value->end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!ok) return error::fail(error::validation("Invalid " + std::string(label)));
  return *value;
}

std::string peer_text(const std::optional<hub::IpAddress>& peer) { return peer ? peer->text() : "unknown"; }

// Two devices with one short id number their tickets and bills alike: the
// manager is told at pairing (the device list shows it too). Only logged;
// a failure to look is logged as well.
void warn_shared_short(PosApp& app, std::string_view terminal_id, std::string_view name, std::string_view short_id) {
  // Runs after the new row is committed, so the query leaves out the till's own terminal id;
  // without that it would match itself. Case and outer blanks are ignored: " a1" and "A1" are the
  // same short id. Removed terminals do not count.
  auto others = app.with_db([&](db::Connection& conn) -> Result<std::vector<std::string>> {
    std::vector<std::string> names;
    auto st = TRY(conn.prepare(
        "SELECT name FROM hub_terminal WHERE revoked = 0 AND terminal_id <> ?1 AND device_short IS NOT NULL "
        "AND lower(trim(device_short)) = lower(trim(?2)) ORDER BY paired_at, terminal_id"));
    TRY(st.bind_all(terminal_id, short_id));
    while (TRY(st.step())) names.push_back(st.text(0));
    return names;
  });
  if (!others) {
    // The pairing is already stored at this point, so a failed look must not turn into an error
    // reply.
    kLog.warn("short ids of paired devices not compared: " + others.error().message);
    return;
  }
  std::string with;
  for (const auto& n : *others) with += (with.empty() ? "" : ", ") + n;
  if (!with.empty())
    kLog.warn("paired device shares its short id with another device: tickets and bills of both are numbered alike",
              {logging::text("device", std::string(name)), logging::text("short_id", std::string(short_id)),
               logging::text("shared_with", with)});
}

// What a till proves itself with. The database gets the salt and the hash; the plain secret leaves
// through the reply to the till, so it cannot be looked up again later and a till that lost it
// needs a new pairing.
struct Credentials {
  std::string secret;
  std::string salt;
  std::string hash;
  static Credentials draw() {
    Credentials c{hub::new_secret(), hub::new_salt(), ""};
    // Set after the other two, because the hash is made from the salt and the secret just drawn.
    c.hash = hub::hash_secret(c.salt, c.secret);
    return c;
  }
};

}  // namespace

// Checks the arguments, then the code, then takes one of two paths. With repair set, the till's
// newest row is let back in under its old terminal id with a new secret. Otherwise the ERP server
// registers the device and a new row is inserted. Both paths consume the code in the same
// transaction as their row change and audit record, and tell the rest of the app only after the
// commit.
HubReply PosApp::hub_pair(const json::Value& args, const std::optional<hub::IpAddress>& peer) {
  namespace branch = repo::branch;
  using hub::service::arg_str;
  // 1-5. The arguments.
  auto code = hub::validate_code(arg_str(args, "code").value_or(""));
  // A code of the wrong form is answered here and never reaches the database, so it is not noted
  // as a wrong attempt.
  if (!code) return HubError::pairing_code(std::string(kWrongCode));
  auto device_id = checked_id(arg_str(args, "device_id"), "device id");
  if (!device_id) return HubError::from(device_id.error());
  auto name = service::required_text(arg_str(args, "device_name").value_or(""), 64, "Device name");
  if (!name) return HubError::from(name.error());
  const auto app_version = first_chars(arg_str(args, "app_version"), kMaxVersionChars);
  const auto platform = first_chars(arg_str(args, "platform"), kMaxVersionChars);
  const auto device_type = arg_str(args, "device_type");
  if (device_type && !extension::valid_device_type(*device_type))
    return HubError::validation("device_type must be lower case letters, digits, _ or - (at most 40)");
  const std::string code_hash = hub::pairing_code_hash(*code);
  // Taken once and passed to every later step, so the code is looked up and consumed against the
  // same instant even when the ERP call in between takes long.
  const clock::Instant now = clock().now();

  // 7. The code, before anything else is read.
  struct Found {
    branch::UsableCode code;
    repo::device::DeviceRow hub_device;
    branch::HubConfig config;
  };
  auto found = with_db([&](db::Connection& conn) -> Result<std::optional<Found>> {
    auto usable = TRY(branch::usable_code(conn, code_hash, now));
    // An unknown code comes back as an empty optional, not as an error, so the caller can tell a
    // wrong code from a database failure.
    if (!usable) {
      TRY(branch::note_wrong_code(conn, now));
      return std::optional<Found>{};
    }
    auto device = TRY(service::require_device(conn));
    auto config = TRY(branch::load_config(conn));
    if (!config) return error::fail(error::internal("branch master settings are missing"));
    return std::optional<Found>(Found{std::move(*usable), std::move(device), std::move(*config)});
  });
  if (!found) return HubError::from(found.error());
  if (!*found) {
    // A hostile peer can lock the live codes by guessing; the manager sees who.
    kLog.warn("wrong pairing code", {logging::text("peer", peer_text(peer))});
    // Asked after the wrong attempt was noted, so the attempt that brings on the lock already gets
    // the text asking for a new code.
    auto locked = with_db([&](db::Connection& conn) { return branch::live_code_locked(conn, now); });
    if (!locked) return HubError::from(locked.error());
    return HubError::pairing_code(std::string(*locked ? kTooMany : kWrongCode));
  }
  // Refers into found, which lives until the method returns; the lambdas below capture it by
  // reference.
  const Found& f = **found;
  // 8. Not with itself.
  if (hub::same_device(f.hub_device.device_id, *device_id))
    return HubError::validation("A till cannot pair with itself as its own branch master");

  // Shared by both paths, so a re-admitted till and a new one get the same reply shape.
  auto answer = [&](std::string_view terminal_id, std::string_view secret) {
    json::Value a = json::Value::object();
    a.push_member("terminal_id", std::string(terminal_id));
    a.push_member("terminal_secret", std::string(secret));
    a.push_member("hub_name", f.hub_device.device_name.value_or(""));
    a.push_member("erp_url", opt(f.hub_device.server_url));
    a.push_member("fingerprint", f.config.fingerprint);
    return a;
  };
  const json::Value* repair = args.is_object() ? args.find("repair") : nullptr;
  // Only a JSON true asks for re-admission; a missing value, 1 or "true" takes the path for a new
  // pairing.
  const bool readmit = repair && repair->is_bool() && repair->as_bool();

  if (readmit) {
    // Re-admission: the removed till's newest row, under its old id.
    const Credentials fresh = Credentials::draw();
    const auto sent_id = arg_str(args, "terminal_id");
    const auto sent_secret = arg_str(args, "terminal_secret");
    const bool access_rules = deps_.extensions.terminal_access != nullptr;
    // The rows the re-admission revoked, and the till's own (its old
    // secret no longer admits it): their connections end.
    std::vector<std::string> withdrawn;
    // Two layers of failure: the outer Result is a database error, the inner expected is a refusal
    // whose HubError goes to the till as it stands.
    auto done = with_db([&](db::Connection& conn) -> Result<std::expected<std::string, HubError>> {
      using Out = std::expected<std::string, HubError>;
      auto tx = TRY(db::Tx::begin(conn));
      auto row = TRY(branch::latest_terminal_for_device(conn, *device_id));
      if (!row) return Out(std::unexpect, HubError::validation(
                               "This till is not known to the branch master; pair it as a new till"));
      // Refuses and counts the attempt as a wrong code. The commit is needed because the note is
      // written inside this transaction and would be lost with it. Nothing else has been written
      // when this is called.
      auto refuse_counted = [&](std::string_view text) -> Result<Out> {
        TRY(branch::note_wrong_code(conn, now));
        TRY(tx.commit());
        return Out(std::unexpect, HubError::pairing_code(std::string(text)));
      };
      // A code issued for one terminal does not open another: if it names T1 and this device's
      // newest row is T2, the attempt is refused and counted.
      if (f.code.for_terminal && *f.code.for_terminal != row->terminal_id)
        return refuse_counted("This code was given for another device");
      if (!f.code.for_terminal && access_rules)
        return Out(std::unexpect,
                   HubError::pairing_code("This code pairs a new device. To let a removed device back in, a manager "
                                          "gives a code for that device on the branch master"));
      if (!row->revoked)
        return Out(std::unexpect,
                   HubError::validation(row->name + " is still paired with the branch master; nothing to let back in"));
      // The till must show the terminal id and secret it was paired with; an absent id differs
      // from the row's id and is refused too. This stands before consume_code, so a refusal here
      // does not use up the code.
      if (sent_id != row->terminal_id || !sent_secret ||
          !hub::verify_secret(row->secret_salt, *sent_secret, row->secret_hash))
        return refuse_counted(!sent_secret ? "This device did not send the token it was paired with; update it to "
                                             "the branch master's version, or reset it and pair it as a new device"
                                           : "This device is not the one that was removed; reset it and pair it as "
                                             "a new device");
      // The lookup ran in an earlier with_db call, so another request may have used the code
      // since. False ends the attempt before the row is touched.
      if (!TRY(branch::consume_code(conn, code_hash, row->terminal_id, now)))
        return Out(std::unexpect, HubError::pairing_code(std::string(kWrongCode)));
      // Read before readmit_terminal changes the row, so the audit detail holds the type as it was
      // before.
      auto kind = TRY(branch::terminal_kind(conn, row->terminal_id));
      withdrawn = TRY(branch::readmit_terminal(conn, row->terminal_id, fresh.salt, fresh.hash, now));
      withdrawn.push_back(row->terminal_id);
      json::Value detail = json::Value::object();
      detail.push_member("device_id", row->device_id);
      detail.push_member("device_short", opt(row->device_short));
      detail.push_member("code_for_terminal", f.code.for_terminal.has_value());
      detail.push_member("previous_confirmed_type", opt(kind ? kind->confirmed_type : std::nullopt));
      TRY(repo::audit::record(conn, "terminal_readmitted", "Branch Terminal", row->terminal_id, detail,
                              f.hub_device.erp_user, now));
      TRY(tx.commit());
      return Out(row->terminal_id);
    });
    if (!done) return HubError::from(done.error());
    if (!*done) return done->error();
    // Done after the commit, so a transaction that failed or refused disconnects nobody.
    for (const std::string& id : withdrawn) withdraw_device(hub::till_key(id));
    publish_branch();
    return answer(**done, fresh.secret);
  }

  // 9. A repair code never pairs a new device.
  if (f.code.for_terminal)
    return HubError::pairing_code("This code lets a removed device back in; it cannot pair a new one. Ask the "
                                  "branch master for a pairing code");
  // Run twice: first to refuse before the ERP server is asked, then inside the storing
  // transaction, because another till may have paired or taken the name during the ERP call.
  auto already = [&](db::Connection& conn) -> Result<std::optional<HubError>> {
    auto active = TRY(branch::active_terminal_for_device(conn, *device_id));
    if (active)
      return std::optional<HubError>(HubError::validation("This device is already paired with the branch master as \"" +
                                                          active->name + "\". A manager removes it there first"));
    // One name, one device: a name the hub or another device not removed
    // goes by is refused, with a free one offered.
    const auto taken = TRY(hub::device_names::names_in_use(conn, f.hub_device.device_name));
    if (hub::device_names::in_use(taken, *name))
      return std::optional<HubError>(HubError::validation(hub::device_names::name_taken(*name, taken)));
    return std::optional<HubError>{};
  };
  // New pairing 1.
  auto paired = with_db(already);
  if (!paired) return HubError::from(paired.error());
  if (*paired) return **paired;
  // 2-5. The ERP server registers the till; its answer is checked first.
  auto erp_link = transport();
  if (!erp_link) return HubError::unavailable("The branch master is not connected to tavelo erp");
  auto reg = erp::register_device_as(*erp_link, *device_id, *name, f.hub_device.pos_profile.value_or(""),
                                     app_version.value_or(""), platform.value_or(""),
                                     device_type ? std::optional<std::string_view>(*device_type) : std::nullopt);
  if (!reg) {
    const erp::ErpError& e = reg.error();
    // Only a server that could not be reached, or did not answer in time, is reported as something
    // to try again. A 403 keeps the server's own message as a permission error, and the rest goes
    // through erp_error.
    if (e.kind == erp::ErpError::Unreachable || e.kind == erp::ErpError::Timeout)
      return HubError::unavailable(
          "The branch master cannot reach tavelo erp to register this till; try again when it is online");
    if (e.kind == erp::ErpError::Unauthorized && e.status == 403) return HubError::permission(e.message);
    return hub::service::erp_error(e);
  }
  if (!valid_registration(*reg, *device_id)) return HubError::internal(std::string(kBadRegistration));
  // A valid answer has just arrived, which shows that the server can be reached.
  sync().set_online(true);
  // 6-7. The credentials, the code used once and the row, in one transaction.
  const std::string terminal_id = repo::new_id();
  const Credentials fresh = Credentials::draw();
  auto stored = with_db([&](db::Connection& conn) -> Result<std::optional<HubError>> {
    auto tx = TRY(db::Tx::begin(conn));
    // Leaves before the code is consumed, so after a taken name the till can try again with the
    // same code.
    if (auto refused = TRY(already(conn))) return refused;
    if (!TRY(branch::consume_code(conn, code_hash, terminal_id, now)))
      return std::optional<HubError>(HubError::pairing_code(std::string(kWrongCode)));
    branch::NewTerminal row{terminal_id, *name, fresh.salt, fresh.hash, *device_id, reg->device_short,
                            reg->offline_prefix, reg->pos_profile, app_version, platform, device_type,
                            device_type, std::nullopt};
    TRY(branch::insert_terminal(conn, row, now));
    json::Value detail = json::Value::object();
    detail.push_member("device_id", *device_id);
    detail.push_member("device_short", reg->device_short);
    detail.push_member("name", *name);
    detail.push_member("claimed_type", opt(device_type));
    TRY(repo::audit::record(conn, "terminal_paired", "Branch Terminal", terminal_id, detail, f.hub_device.erp_user,
                            now));
    TRY(tx.commit());
    return std::optional<HubError>{};
  });
  if (!stored) return HubError::from(stored.error());
  // As in re-admission, a refusal from inside the transaction is passed on unchanged; past this
  // line the pairing is stored and the steps below cannot undo it.
  if (*stored) return **stored;
  warn_shared_short(*this, terminal_id, *name, reg->device_short);
  // 8. The new till's own bootstrap kept now, so it starts without waiting
  // for the server; a failure only postpones that.
  if (deps_.extensions.terminal_bootstrap_ttl)
    if (auto kept = fetch_terminal_bootstrap(*device_id); !kept)
      kLog.info("till's bootstrap not kept yet: " + kept.error().display(), {logging::text("device", *device_id)});
  publish_branch();
  return answer(terminal_id, fresh.secret);
}

}  // namespace pos_core::app
