/*
 * Plays an ERP site on top of a FakeErpServer, whose handlers are registered once in the
 * constructor and answer from the site's state. Login and rekey hand out key pairs that later
 * calls must present, and registering a device leaves the record that its bootstrap needs.
 * Browser-style logins keep their own session set apart from those keys. Requests run on the
 * server's thread while tests change the configuration and read results from theirs, so mu_ guards
 * the shared state.
 */
#include "tavelo_testing/fake_erp_site.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "tavelo_testing/sample_bootstrap.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;

namespace {

FakeReply refused(std::string message) {
  return FakeReply::frappe_error(401, "AuthenticationError", {std::move(message)});
}

// A member that is absent and one that is not a string both read as an empty string, so callers
// cannot tell them apart.
std::string param(const FakeRequest& r, std::string_view key) {
  const json::Value body = r.json();
  const json::Value* v = body.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// Without a value the member is left out altogether, not written as null.
void put_optional(json::Value& obj, std::string key, const std::optional<std::string>& value) {
  if (value) obj.push_member(std::move(key), *value);
}

// The fields of a form-encoded body ("+" and %XX decoded).
std::map<std::string, std::string> form_fields(std::string_view body) {
  // "a%20b+c" becomes "a b c". A "%" with fewer than two characters after it is kept as it stands.
  auto decode = [](std::string_view in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '+') {
        out += ' ';
      } else if (in[i] == '%' && i + 2 < in.size()) {
        out += static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += in[i];
      }
    }
    return out;
  };
  // A name that occurs twice keeps its last value, and a pair without "=" gets an empty one:
  // "usr=a&x&usr=b" gives usr "b" and x "".
  std::map<std::string, std::string> out;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    const std::size_t eq = pair.find('=');
    out[decode(pair.substr(0, eq))] = eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace

// The handlers capture this, so no request may reach them once the site is gone. The calls
// registered with on() directly work without an API key, since a caller has none before logging
// in; those that go through serve() demand one.
FakeErpSite::FakeErpSite(FakeErpServer& server) : server_(server) {
  server_.on(FakeErpServer::core("auth.login"), [this](const FakeRequest& r) { return login(r); });
  serve("sync.get_sync_capabilities", [this](const FakeRequest&, const std::string& u) { return capabilities(u); });
  serve("device.list_pos_profiles", [this](const FakeRequest&, const std::string&) { return profiles(); });
  serve("device.register_device", [this](const FakeRequest& r, const std::string&) { return registration(r); });
  serve("device.get_bootstrap", [this](const FakeRequest& r, const std::string&) { return bootstrap(r); });
  serve("device.rekey_device", [this](const FakeRequest&, const std::string& u) { return rekey(u); });
  server_.on("login", [this](const FakeRequest& r) { return web_login(r); });
  server_.on("logout", [this](const FakeRequest& r) { return web_logout(r); });
}

// Reads a form-encoded body, unlike login(), which takes JSON. An unknown user and a wrong
// password get the same 401, so the reply does not tell which it was.
FakeReply FakeErpSite::web_login(const FakeRequest& r) {
  const auto form = form_fields(r.body);
  auto field = [&](std::string_view name) {
    auto it = form.find(std::string(name));
    return it == form.end() ? std::string() : it->second;
  };
  std::lock_guard lock(mu_);
  // Counted before the password is checked, so refused attempts are included.
  ++web_logins_;
  auto user = config_.users.find(field("usr"));
  if (user == config_.users.end() || user->second.password != field("pwd")) {
    json::Value body = json::Value::object();
    body.push_member("message", "Invalid login credentials");
    return FakeReply::json(401, body).with_header("Set-Cookie", "sid=Guest; Path=/");
  }
  // The counter is shared with issue(), so the numbers have gaps: after key ak0001 the next
  // session is web0002.
  const std::string sid = fmt::format("web{:04}", ++counter_);
  sessions_.insert(sid);
  json::Value body = json::Value::object();
  body.push_member("message", "Logged In");
  body.push_member("full_name", "Front Counter");
  // The session id is added after another cookie, so a client has to look through all Set-Cookie
  // headers to find it.
  return FakeReply::json(200, body)
      .with_header("Set-Cookie", "system_user=yes; Path=/")
      .with_header("Set-Cookie", "sid=" + sid + "; Expires=Thu, 01 Jan 2099 00:00:00 GMT; Path=/; HttpOnly");
}

// Everything after a leading "sid=" is taken as the session id, so a session is closed only when
// that cookie stands alone in the header. The answer is 200 whether or not a session was closed.
FakeReply FakeErpSite::web_logout(const FakeRequest& r) {
  const std::string cookie = r.header("Cookie").value_or("");
  std::lock_guard lock(mu_);
  if (cookie.starts_with("sid=")) sessions_.erase(cookie.substr(4));
  json::Value body = json::Value::object();
  return FakeReply::json(200, body);
}

std::size_t FakeErpSite::open_sessions() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

std::size_t FakeErpSite::web_logins() const {
  std::lock_guard lock(mu_);
  return web_logins_;
}

// Goes by the id the device sent, even when registered_device_id made the reply name another one.
bool FakeErpSite::registered(const std::string& device_id) const {
  std::lock_guard lock(mu_);
  return registered_profile_.contains(device_id);
}

// The handler owns the reply and returns a copy for each request, so it can be served any number
// of times.
void FakeErpSite::serve_directory(FakeReply reply) {
  server_.on_path(std::string(kDirectoryPath), [reply = std::move(reply)](const FakeRequest&) { return reply; });
}

void FakeErpSite::serve_gateway(FakeHandler handler) { server_.on_path(std::string(kGatewayPath), std::move(handler)); }

// Puts the key check before f and passes on the user the key belongs to. caller() has released mu_
// by the time f runs, which matters because the methods behind f take it themselves.
void FakeErpSite::serve(const std::string& method,
                        std::function<FakeReply(const FakeRequest&, const std::string& user)> f) {
  server_.on(FakeErpServer::core(method), [this, f = std::move(f)](const FakeRequest& r) {
    auto user = caller(r);
    if (!user) return refused("Invalid API key or secret");
    return f(r, *user);
  });
}

// The change runs with mu_ held, so it must not call the site's other locking methods. Handlers
// read the configuration at each request, so the next one sees the change as a whole.
void FakeErpSite::configure(const std::function<void(SiteConfig&)>& change) {
  std::lock_guard lock(mu_);
  change(config_);
}

// Keys are only marked invalid and stay in issued(). Pairs issued afterwards work again, and web
// sessions are not touched.
void FakeErpSite::revoke_keys() {
  std::lock_guard lock(mu_);
  for (auto& [k, key] : keys_) key.valid = false;
}

// In order of issue, including pairs that were revoked or never worked.
std::vector<pos_core::erp::ApiCredentials> FakeErpSite::issued() const {
  std::lock_guard lock(mu_);
  return issued_;
}

bool FakeErpSite::accepts(const pos_core::erp::ApiCredentials& pair) const {
  std::lock_guard lock(mu_);
  auto it = keys_.find(pair.key);
  return it != keys_.end() && it->second.valid && it->second.secret == pair.secret;
}

// Expects "token <key>:<secret>" and splits at the first colon: "token ak0001:as0001-5eed" looks
// up ak0001 and compares the rest. A missing header, a malformed one, an unknown or revoked key
// and a wrong secret all give nullopt.
std::optional<std::string> FakeErpSite::caller(const FakeRequest& r) const {
  auto auth = r.header("Authorization");
  if (!auth || !auth->starts_with("token ")) return std::nullopt;
  const std::string pair = auth->substr(6);
  const auto colon = pair.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::lock_guard lock(mu_);
  auto it = keys_.find(pair.substr(0, colon));
  if (it == keys_.end() || !it->second.valid || it->second.secret != pair.substr(colon + 1)) return std::nullopt;
  return it->second.user;
}

// Takes no lock itself: the caller must hold mu_. Counter value 2 gives "ak0002" and "as0002-bdda"
// (0x5eed times 2). A pair issued as not valid is recorded too, and caller() then refuses it.
pos_core::erp::ApiCredentials FakeErpSite::issue(const std::string& user, bool valid) {
  ++counter_;
  pos_core::erp::ApiCredentials pair{fmt::format("ak{:04}", counter_), fmt::format("as{:04}-{:x}", counter_, 0x5eedu * counter_)};
  keys_[pair.key] = Key{pair.secret, user, valid};
  issued_.push_back(pair);
  return pair;
}

FakeReply FakeErpSite::login(const FakeRequest& r) {
  const std::string usr = param(r, "usr");
  const std::string pwd = param(r, "pwd");
  std::lock_guard lock(mu_);
  auto it = config_.users.find(usr);
  if (it == config_.users.end() || it->second.password != pwd) return refused("Invalid login credentials");
  // The site may report another name than the one typed; the key is then issued to the reported
  // name, which later calls see as their user.
  const std::string user = it->second.reported.value_or(usr);
  const auto pair = issue(user, true);
  json::Value answer = json::Value::object();
  answer.push_member("user", user);
  answer.push_member("full_name", "Front Counter");
  answer.push_member("api_key", pair.key);
  answer.push_member("api_secret", pair.secret);
  answer.push_member("key_kind", "user");
  put_optional(answer, "pin_seal_key", config_.login_pin_seal_key);
  return FakeReply::message(std::move(answer));
}

FakeReply FakeErpSite::capabilities(const std::string& user) const {
  std::lock_guard lock(mu_);
  json::Value answer = json::Value::object();
  if (config_.protocol_version) answer.push_member("protocol_version", *config_.protocol_version);
  answer.push_member("app_version", "0.11.0");
  put_optional(answer, "frappe_version", config_.frappe_version);
  put_optional(answer, "erpnext_version", config_.erpnext_version);
  answer.push_member("server_time", "2026-01-05 10:08:09.000000");
  put_optional(answer, "site_timezone", config_.site_timezone);
  answer.push_member("user", user);
  json::Value features = json::Value::object();
  features.push_member("sales", true);
  features.push_member("returns", true);
  features.push_member("fawtara", config_.fawtara);
  features.push_member("verify_page", config_.verify_page);
  answer.push_member("features", std::move(features));
  return FakeReply::message(std::move(answer));
}

FakeReply FakeErpSite::profiles() const {
  std::lock_guard lock(mu_);
  json::Value list = json::Value::array();
  for (const auto& name : config_.profiles) {
    json::Value row = json::Value::object();
    row.push_member("name", name);
    row.push_member("company", config_.company);
    row.push_member("currency", "SAR");
    row.push_member("warehouse", "Riyadh Stores - AF");
    // Three cases: a profile without an entry gets 1, an entry holding null leaves the member out,
    // and any other value is sent as it is.
    auto mode = config_.restaurant_modes.find(name);
    if (mode == config_.restaurant_modes.end())
      row.push_member("restaurant_mode", 1);
    else if (!mode->second.is_null())
      row.push_member("restaurant_mode", mode->second);
    list.push(std::move(row));
  }
  return FakeReply::message(std::move(list));
}

namespace {

// The short id of the n-th device (0 the first): the configured one with
// its last run of digits counted up n, keeping its width ("T01" -> "T03");
// one without digits gets the number after it.
std::string numbered_short(const std::string& first, std::size_t n) {
  if (n == 0) return first;
  std::size_t digits = first.size();
  while (digits > 0 && first[digits - 1] >= '0' && first[digits - 1] <= '9') --digits;
  // The first device counts as one, so "TILL" with n = 1 gives "TILL2".
  if (digits == first.size()) return first + std::to_string(n + 1);
  const std::string run = first.substr(digits);
  // The run must fit an unsigned long long, or std::stoull throws.
  std::string number = std::to_string(std::stoull(run) + n);
  // Restores leading zeros lost in the conversion: "T007" with n = 5 gives "12", padded to "012".
  // A number that outgrows the width is kept whole, so "T99" is followed by "T100".
  if (number.size() < run.size()) number.insert(0, run.size() - number.size(), '0');
  return first.substr(0, digits) + number;
}

}  // namespace

FakeReply FakeErpSite::registration(const FakeRequest& r) {
  const std::string device_id = param(r, "device_id");
  const std::string profile = param(r, "pos_profile");
  std::lock_guard lock(mu_);
  // Registering again replaces the profile, while the device keeps its number below.
  registered_profile_[device_id] = profile;
  // The size is taken before the insertion, so the first device gets 0 and the second 1. For a
  // known device try_emplace changes nothing and returns the entry it already has.
  const std::size_t n = device_number_.try_emplace(device_id, device_number_.size()).first->second;
  const std::string short_id = numbered_short(config_.device_short, n);
  // Works on a copy, so the configuration keeps the first device's prefix. With device_short "T01"
  // and prefix "T01-", the second device gets "T02-"; a prefix that is no string or starts
  // otherwise is sent unchanged.
  json::Value prefix = config_.offline_prefix;
  // The configured prefix follows the device's own short id.
  if (prefix.is_string() && prefix.as_string().starts_with(config_.device_short))
    prefix = short_id + prefix.as_string().substr(config_.device_short.size());
  json::Value answer = json::Value::object();
  // An override changes only the reply; the records above stay under the id the device sent.
  answer.push_member("device_id", config_.registered_device_id.value_or(device_id));
  answer.push_member("device_short", short_id);
  answer.push_member("pos_profile", profile);
  answer.push_member("offline_prefix", std::move(prefix));
  return FakeReply::message(std::move(answer));
}

FakeReply FakeErpSite::bootstrap(const FakeRequest& r) const {
  const std::string device_id = param(r, "device_id");
  std::lock_guard lock(mu_);
  // A copy, so the members set below do not end up in the configured bootstrap.
  std::optional<json::Value> answer = config_.bootstrap;
  if (!answer) {
    auto sample = json::parse(sample_bootstrap(small_outlet()));
    if (!sample) std::abort();
    answer = std::move(*sample);
  }
  // An unregistered device is refused even when a bootstrap is configured, so registration() has
  // to come first.
  auto it = registered_profile_.find(device_id);
  if (it == registered_profile_.end())
    return FakeReply::frappe_error(417, "ValidationError", {"Device is not registered"});
  json::Value device = json::Value::object();
  device.push_member("device_id", device_id);
  const auto number = device_number_.find(device_id);
  // Computed as in registration(), so both replies give a device the same short id as long as
  // device_short is not changed in between.
  device.push_member("device_short",
                     numbered_short(config_.device_short, number == device_number_.end() ? 0 : number->second));
  device.push_member("pos_profile", it->second);
  answer->set("device", std::move(device));
  // A configured bootstrap must have a "profile" member, because the result of find() is used
  // directly.
  answer->find("profile")->set("name", it->second);
  answer->set("payment_terminals", config_.payment_terminals);
  // Without a configured value, whatever the bootstrap itself holds under this name stays.
  if (config_.restaurant) answer->set("restaurant", *config_.restaurant);
  return FakeReply::message(std::move(*answer));
}

// With rekey_key_works off, the reply still looks like a success but its pair is refused on the
// next call. The user's earlier keys are not revoked here.
FakeReply FakeErpSite::rekey(const std::string& user) {
  std::lock_guard lock(mu_);
  const auto pair = issue(user, config_.rekey_key_works);
  json::Value answer = json::Value::object();
  answer.push_member("user", user);
  answer.push_member("api_key", pair.key);
  answer.push_member("api_secret", pair.secret);
  put_optional(answer, "key_kind", config_.rekey_kind);
  put_optional(answer, "pin_seal_key", config_.rekey_pin_seal_key);
  return FakeReply::message(std::move(answer));
}

}  // namespace tavelo_testing
