// What the ERP transport writes to the process log: one debug line per
// answered request, naming the method as the caller gave it and the status,
// never a credential, URL or body.
#include <gtest/gtest.h>

#include <chrono>

#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::erp::http {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;

TEST(ErpHttpLog, CallsAndRawFetchesLogMethodAndStatusAtDebug) {
  FakeErpServer server;
  Timeouts quick;
  quick.call = quick.push = quick.download = quick.connect = 5s;
  auto t = HttpTransport::build_with(server.url(), "token KEY:SECRET-VALUE",
                                     pinning::client_config(pinning::PinnedVerifier::pinned(server.fingerprint())),
                                     quick);
  ASSERT_TRUE(t) << t.error();
  server.answer(FakeErpServer::core("sync.push_batch"), FakeReply::message("ok"));
  server.answer(FakeErpServer::core("update.download"), FakeReply::text(404, "no such file"));

  tavelo_testing::LogCapture log(logging::Level::Debug);
  ASSERT_TRUE(t->call("sync.push_batch", json::Value::object()));
  ASSERT_TRUE(t->get_raw("update.download", {{"device_id", "d-1"}}));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("DEBUG pos_core::erp::http: erp call method=\"sync.push_batch\" status=200"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("DEBUG pos_core::erp::http: erp raw get method=\"update.download\" status=404"),
            std::string::npos)
      << lines[1];
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("SECRET-VALUE"), std::string::npos);
    EXPECT_EQ(l.find("127.0.0.1"), std::string::npos);
  }

  // At info nothing is written.
  tavelo_testing::LogCapture quiet(logging::Level::Info);
  ASSERT_TRUE(t->call("sync.push_batch", json::Value::object()));
  EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
}  // namespace pos_core::erp::http
