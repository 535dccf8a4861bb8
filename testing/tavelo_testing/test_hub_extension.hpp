// A hub extension for tests of the outlet hub: name "tavelo_test", methods
// under "tavelo_test.api.".
//
// Commands: "echo" answers its arguments; "fail" answers the validation
// error "the test command failed"; "status" answers the error of the status
// {"status": 429 | 503} (rate limited, unavailable; else internal); "slow" waits `ms` milliseconds (at most
// 5000) before answering {"slept": ms}; "record" stores the event its
// arguments carry in the branch events as the calling till's (what an
// extension must do with a till's change), then answers {"recorded": id};
// every other command answers {"command": name}. Topics: a paired till
// follows "*", a screen of kind "kds" with a text "station" in its scope
// "station:" + it, any other screen nothing. Screens of kind "kds" with a
// station are admitted.
//
// Thread safety: stateless apart from the database handle it is given.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "pos_core/extension/hub.hpp"

namespace tavelo_testing {

inline constexpr std::string_view kTestExtension = "tavelo_test";
inline constexpr std::string_view kTestPrefix = "tavelo_test.api.";

class TestHubExtension final : public pos_core::extension::HubExtension {
 public:
  // How "record" reaches the hub's database (the test's PosApp::with_db).
  using Db = std::function<pos_core::Result<void>(std::function<pos_core::Result<void>(pos_core::db::Connection&)>)>;
  void set_db(Db db) { db_ = std::move(db); }

  std::string_view name() const override { return kTestExtension; }
  std::string_view method_prefix() const override { return kTestPrefix; }
  pos_core::extension::hub::HubResult<pos_core::extension::hub::HubAnswer> handle(const pos_core::extension::hub::HubCaller& caller,
                                                                     std::string_view method,
                                                                     const pos_core::json::Value& params) const override;
  pos_core::extension::hub::HubResult<std::vector<std::string>> topics(
      const pos_core::extension::hub::HubCaller& caller) const override;
  pos_core::extension::hub::HubResult<void> check_client(std::string_view kind,
                                                         const pos_core::json::Value& params) const override;

 private:
  Db db_;
};

}  // namespace tavelo_testing
