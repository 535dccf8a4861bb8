/*
 * Pins down how ERP errors look to the rest of the program: their display text, their HTTP status
 * and the core error that to_core turns them into. One table drives the per-kind checks, and
 * smaller tests cover the unsupported-method check and the conversion of whole results. The tests
 * build their errors in place and share no state, so they can run in any order.
 */
#include "pos_core/erp/error.hpp"

#include <gtest/gtest.h>

namespace pos_core::erp {
namespace {

// An empty status means the error must report no HTTP status at all. The core message is written
// out apart from the display text, though the two agree in each row, so a change to either one
// shows up.
struct KindCase {
  ErpError error;
  std::string display;
  std::optional<std::uint16_t> status;
  ErrorKind core_kind;
  std::string core_message;
};

TEST(ErpErrorTest, DisplayStatusAndCoreErrorOfEveryKind) {
  // The exception name must match exactly: with status 417, "ValidationError" gives Validation,
  // while "validationerror" or a trailing space gives Server. Status alone does not pick the kind
  // either: 401 becomes Auth, but the 403 of a rekey becomes Server.
  const std::vector<KindCase> cases = {
      {ErpError::unreachable("connection refused"), "server unreachable: connection refused", std::nullopt,
       ErrorKind::Offline, "server unreachable: connection refused"},
      {ErpError::timeout(), "request to server timed out", std::nullopt, ErrorKind::Offline,
       "request to server timed out"},
      {ErpError::unauthorized(401, "Invalid key"), "not authorised (401): Invalid key", 401, ErrorKind::Auth,
       "not authorised (401): Invalid key"},
      {ErpError::rate_limited(30), "server is rate limiting requests", 429, ErrorKind::Server,
       "server is rate limiting requests"},
      {ErpError::rate_limited(std::nullopt), "server is rate limiting requests", 429, ErrorKind::Server,
       "server is rate limiting requests"},
      {ErpError::server(502, "Bad Gateway"), "server error (502): Bad Gateway", 502, ErrorKind::Server,
       "server error (502): Bad Gateway"},
      {ErpError::rejected("Item is disabled", "ValidationError", 417), "Item is disabled", 417,
       ErrorKind::Validation, "Item is disabled"},
      {ErpError::rejected("Item is disabled", "validationerror", 417), "Item is disabled", 417, ErrorKind::Server,
       "Item is disabled"},
      {ErpError::rejected("Item is disabled", "ValidationError ", 417), "Item is disabled", 417,
       ErrorKind::Server, "Item is disabled"},
      {ErpError::rejected("Stock is short", std::nullopt, 409), "Stock is short", 409, ErrorKind::Server,
       "Stock is short"},
      {ErpError::not_found("Invoice  SINV-1 \t not found"), "Invoice  SINV-1 \t not found", std::nullopt,
       ErrorKind::NotFound, "Invoice  SINV-1 \t not found"},
      {ErpError::bad_response("missing field `device`"), "unexpected server response: missing field `device`",
       std::nullopt, ErrorKind::Server, "unexpected server response: missing field `device`"},
      {ErpError::rekey_required(), "this device must exchange its key for a device key", 403, ErrorKind::Server,
       "this device must exchange its key for a device key"},
  };
  for (const auto& c : cases) {
    // Names the failing row, since all rows share the same expectation lines.
    SCOPED_TRACE(::testing::PrintToString(c.error));
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.http_status(), c.status);
    CoreError core = to_core(c.error);
    EXPECT_EQ(core.kind, c.core_kind);
    EXPECT_EQ(core.message, c.core_message);
  }
}

// A status of 404 therefore cannot be used to detect not_found: that error has none, while a
// rejection keeps the 404 it was given.
TEST(ErpErrorTest, NotFoundAndRejectedDoNotReportTheirOwnStatusAsNotFound) {
  EXPECT_EQ(ErpError::not_found("gone").http_status(), std::nullopt);
  EXPECT_EQ(ErpError::rejected("no", "ValidationError", 404).http_status(), std::uint16_t{404});
}

TEST(ErpErrorTest, MethodUnsupported) {
  EXPECT_TRUE(method_unsupported(ErpError::not_found("x")));
  EXPECT_TRUE(method_unsupported(ErpError::rejected("Failed To Get Method for command x", std::nullopt, 417)));
  // Same kind and status as the case above, so the message text decides.
  EXPECT_FALSE(method_unsupported(ErpError::rejected("bad qty", std::nullopt, 417)));
  // Here the text fits but the kind does not: a server error must not pass for a missing method.
  EXPECT_FALSE(method_unsupported(ErpError::server(500, "failed to get method")));
  EXPECT_FALSE(method_unsupported(ErpError::timeout()));
}

TEST(ErpErrorTest, ResultConversionKeepsValueOrConvertsError) {
  ErpResult<int> ok = 7;
  EXPECT_EQ(to_core(std::move(ok)), Result<int>(7));
  ErpResult<int> bad = fail(ErpError::timeout());
  Result<int> core = to_core(std::move(bad));
  // Stops the test if a value came back, because the next line reads the error.
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error(), error::offline("request to server timed out"));
}

}  // namespace
}  // namespace pos_core::erp
