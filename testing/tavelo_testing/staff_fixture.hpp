// A till with cashiers, for tests of sessions, PINs and approvals
// (header-only: it reports through GoogleTest).
//
// `StaffFixture` is an AppFixture whose extensions hash PINs in the fixed
// mode at kTestPinRounds (sealing on, cheap derivations) unless told
// otherwise; `start_app()` builds the application (a failed start fails the
// test and gives nullptr). `cashier` writes a cashier row through the test
// connection; `count`, `text` and `audits` read through it. The application
// has its own connection to the same file.
//
// One test thread drives the fixture; the application may be called from
// any thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/pin.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_app.hpp"

namespace tavelo_testing {

class StaffFixture : public AppFixture {
 public:
  explicit StaffFixture(pos_core::staff::pin::PinHashing hashing = pos_core::staff::pin::PinHashing::fixed(kTestPinRounds)) {
    extensions().pin_hashing = hashing;
  }

  std::shared_ptr<pos_core::app::PosApp> start_app() {
    auto app = start();
    EXPECT_TRUE(app) << app.error().message;
    return app ? *app : nullptr;
  }

  void cashier(const TestCashier& c) { add_cashier(conn(), c); }

  std::int64_t count(std::string_view sql) {
    auto r = conn().query_int64(sql);
    EXPECT_TRUE(r) << r.error().message;
    return r && *r ? **r : -1;
  }

  std::optional<std::string> text(std::string_view sql) {
    auto r = conn().query_text(sql);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : std::nullopt;
  }

  // Audit rows of one event type.
  std::int64_t audits(std::string_view event_type) {
    auto r = conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = ?1", event_type);
    EXPECT_TRUE(r) << r.error().message;
    return r && *r ? **r : -1;
  }
};

}  // namespace tavelo_testing
