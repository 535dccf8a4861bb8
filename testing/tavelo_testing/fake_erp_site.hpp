// The device API of an ERP site, served by a FakeErpServer for tests of
// connecting, registering, re-keying and resetting a till.
//
// Handlers answer like the real site: "auth.login" checks the user's
// password (401 "Invalid login credentials" otherwise) and hands out a fresh
// key pair of kind "user"; every other method demands a key pair the site
// issued and has not revoked ("token KEY:SECRET", 401 otherwise) and answers
// for the user that pair belongs to: "sync.get_sync_capabilities",
// "device.list_pos_profiles", "device.register_device" (echoing the device id
// and profile asked for; each device registered gets a short id of its own,
// the configured one for the first and then the next numbers of its digits,
// "T01", "T02", ..., the configured offline prefix following it, "T02-A",
// and keeps it when it registers again), "device.get_bootstrap" (a small sample outlet for
// the registered profile with the configured payment terminals) and
// "device.rekey_device" (a new pair, by default of kind "device"). The web
// login of the site ("login": the form fields "usr" and "pwd"; 200 {"message":
// "Logged In"} with a new "sid" cookie, else 401 with "sid=Guest") and its
// "logout" (closes the session named by the "sid" cookie) serve the site
// probe; `open_sessions` counts the sessions not closed. The site can also
// stand for the device gateway (`serve_gateway`, POST kGatewayPath) and the
// server directory (`serve_directory`, GET kDirectoryPath). What the
// answers hold is set with `configure`; members configured as none are left
// out of the answer. One-shot scripts of the server still come first.
//
// Thread safety: any thread; the site's state sits behind one mutex, held
// only inside a handler or a call.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pos_core/erp/transport.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_erp_server.hpp"

namespace tavelo_testing {

struct SiteUser {
  std::string password;
  // The user name the server reports for this login (the login itself when none).
  std::optional<std::string> reported;
};

struct SiteConfig {
  std::map<std::string, SiteUser> users{{"cashier@example.com", {"s3cret pass", std::nullopt}}};
  std::optional<pos_core::json::Value> protocol_version = pos_core::json::Value(1);
  std::optional<std::string> frappe_version = "15.2.0";
  std::optional<std::string> erpnext_version = "15.3.1";
  std::optional<std::string> site_timezone = "Asia/Riyadh";
  bool fawtara = false;
  bool verify_page = false;
  std::vector<std::string> profiles{"Riyadh Main", "Riyadh Drive-Thru"};
  // The company of the listed profiles.
  std::string company = "Acme Foods";
  // The device id the registration answers with; none: the one asked for.
  std::optional<std::string> registered_device_id;
  std::string device_short = "T01";
  pos_core::json::Value offline_prefix = "T01-A";
  // The bootstrap's "payment_terminals".
  pos_core::json::Value payment_terminals = pos_core::json::Value::array();
  std::optional<std::string> login_pin_seal_key;
  std::optional<std::string> rekey_kind = "device";
  std::optional<std::string> rekey_pin_seal_key;
  // false: the re-key's new pair is handed out but never accepted.
  bool rekey_key_works = true;
  // The listed profiles' "restaurant_mode" (1 when not named here; a JSON
  // null leaves the member out).
  std::map<std::string, pos_core::json::Value> restaurant_modes;
  // The bootstrap's "restaurant" section; none: left out.
  std::optional<pos_core::json::Value> restaurant;
  // The bootstrap before the device, profile name, terminals and restaurant
  // section are put in; none: the small sample outlet.
  std::optional<pos_core::json::Value> bootstrap;
};

// The paths of the outside services of first sign-in the fake site can serve.
inline constexpr std::string_view kGatewayPath = "/api/device/find-site";
inline constexpr std::string_view kDirectoryPath = "/api/servers";

class FakeErpSite {
 public:
  explicit FakeErpSite(FakeErpServer& server);
  FakeErpSite(const FakeErpSite&) = delete;
  FakeErpSite& operator=(const FakeErpSite&) = delete;

  void configure(const std::function<void(SiteConfig&)>& change);
  // Every pair handed out so far stops being accepted.
  void revoke_keys();
  // The pairs handed out, oldest first.
  std::vector<pos_core::erp::ApiCredentials> issued() const;
  // Whether the site accepts this pair now.
  bool accepts(const pos_core::erp::ApiCredentials& pair) const;
  // Web login sessions opened and not yet closed by a logout.
  std::size_t open_sessions() const;
  std::size_t web_logins() const;
  // Whether a device registered with this id.
  bool registered(const std::string& device_id) const;
  // "<server>/api/servers" answers `reply`; "<server>/api/device/find-site"
  // answers with `handler`.
  void serve_directory(FakeReply reply);
  void serve_gateway(FakeHandler handler);

 private:
  struct Key {
    std::string secret;
    std::string user;
    bool valid = true;
  };
  FakeReply login(const FakeRequest& r);
  FakeReply web_login(const FakeRequest& r);
  FakeReply web_logout(const FakeRequest& r);
  // The user of the request's key pair, or none when the site refuses it.
  std::optional<std::string> caller(const FakeRequest& r) const;
  pos_core::erp::ApiCredentials issue(const std::string& user, bool valid);
  FakeReply capabilities(const std::string& user) const;
  FakeReply profiles() const;
  FakeReply registration(const FakeRequest& r);
  FakeReply bootstrap(const FakeRequest& r) const;
  FakeReply rekey(const std::string& user);
  void serve(const std::string& method, std::function<FakeReply(const FakeRequest&, const std::string& user)> f);

  FakeErpServer& server_;
  mutable std::mutex mu_;
  SiteConfig config_;
  std::map<std::string, Key> keys_;  // by API key
  std::vector<pos_core::erp::ApiCredentials> issued_;
  std::map<std::string, std::string> registered_profile_;  // device id -> profile
  std::map<std::string, std::size_t> device_number_;       // device id -> 0, 1, ... in order of registration
  std::size_t counter_ = 0;
  std::set<std::string> sessions_;  // open web sessions
  std::size_t web_logins_ = 0;
};

}  // namespace tavelo_testing
