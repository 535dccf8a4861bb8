/*
 * Checks the path from a UiEvents report through the hub to its outlets, with recording outlets in
 * the place of a window and a stream. The cases cover the exact names, payloads and order, a
 * failing outlet beside a working one, and a hub with no outlet. LogCapture shows which warnings
 * were written.
 */
#include "tavelo_restaurant_lib/events.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::events {
namespace {

// Keeps what it was handed, in order, and answers with the given failure or with success. deliver
// is const in the interface, so the list and the lock are mutable.
class RecordingOutlet final : public EventOutlet {
 public:
  explicit RecordingOutlet(std::optional<std::string> failure = std::nullopt) : failure_(std::move(failure)) {}
  std::expected<void, std::string> deliver(std::string_view event, std::string_view payload) const override {
    std::lock_guard lock(mu_);
    // Recorded before the failure is answered, so a failing outlet still shows what it was
    // offered.
    seen_.emplace_back(std::string(event), std::string(payload));
    if (failure_) return std::unexpected(*failure_);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::optional<std::string> failure_;
  mutable std::mutex mu_;
  mutable std::vector<std::pair<std::string, std::string>> seen_;
};

TEST(UiEvents, EachReportBecomesItsEvent) {
  auto hub = std::make_shared<EventHub>();
  auto window = std::make_shared<RecordingOutlet>();
  auto stream = std::make_shared<RecordingOutlet>();
  hub->add(window);
  hub->add(stream);
  UiEvents ui(hub);

  const std::vector<std::string> ids = {"a", "b\"c"};
  ui.orders_changed(ids);
  // No ids at all still makes an event, with an empty array.
  ui.orders_changed({});
  ui.hub_status(tavelo_testing::parsed(R"({"role":"hub","pending":2})"));
  ui.session_changed(tavelo_testing::parsed(R"({"locked":true,"staff":null})"));
  ui.qr_changed();
  ASSERT_TRUE(ui.emit(kUpdateStatus, R"({"state":"idle"})"));

  // The hub status comes out with pending before role, although the input has them the other way
  // round: the JSON value does not keep the input's key order.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"orders://changed", R"({"localIds":["a","b\"c"]})"},
      {"orders://changed", R"({"localIds":[]})"},
      {"hub://status", R"({"pending":2,"role":"hub"})"},
      {"session://changed", R"({"locked":true,"staff":null})"},
      {"qr://changed", "{}"},
      {"update://status", R"({"state":"idle"})"},
  };
  EXPECT_EQ(window->seen(), expected);
  EXPECT_EQ(stream->seen(), expected);
}

TEST(UiEvents, AFailedDeliveryIsLoggedOnceAndTheRestStillGetIt) {
  tavelo_testing::LogCapture log;
  auto hub = std::make_shared<EventHub>();
  auto broken = std::make_shared<RecordingOutlet>("the window is gone");
  auto fine = std::make_shared<RecordingOutlet>();
  // Added first, so that fine gets its events only if the hub goes on after a failure.
  hub->add(broken);
  hub->add(fine);
  UiEvents ui(hub);
  ui.orders_changed(std::vector<std::string>{"x"});
  ui.qr_changed();
  ui.hub_status(pos_core::json::Value::object());
  ui.session_changed(pos_core::json::Value::object());
  EXPECT_EQ(fine->seen().size(), 4u);
  for (std::string_view warning : {"could not emit orders change: the window is gone",
                                   "could not emit QR change: the window is gone",
                                   "could not emit hub status: the window is gone",
                                   "could not emit session change: the window is gone"}) {
    const auto lines = log.matching(warning);
    ASSERT_EQ(lines.size(), 1u) << warning;
    EXPECT_NE(lines[0].find(" WARN tavelo_restaurant_lib: "), std::string::npos) << lines[0];
  }
}

TEST(UiEvents, WithNoWindowNothingIsSentOrLogged) {
  tavelo_testing::LogCapture log;
  UiEvents ui(std::make_shared<EventHub>());
  ui.orders_changed(std::vector<std::string>{"x"});
  ui.qr_changed();
  // An emit to no outlet counts as success.
  EXPECT_TRUE(ui.emit(kHubStatus, "{}"));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace tavelo_restaurant_lib::events
