/*
 * Pins what a till sees when a call fails: how core and ERP failures become a `HubError`, and how
 * that error is written out as a reply. Two tests walk tables of failures through `HubError::from`
 * and `erp_error`, one checks that internal text goes to the log alone, and the last compares
 * reply bodies and statuses from the router. Message texts and JSON are compared literally, so
 * rewording a sentence or reordering keys in the code fails here.
 */
#include "pos_core/hub/service.hpp"

#include <gtest/gtest.h>

#include "pos_core/hub/router.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace pos_core::hub::service {
namespace {

TEST(HubErrors, FromCoreErrors) {
  // The fields here stand in another order than in `HubError`, with the message last; the loop
  // puts them back in the struct's order before comparing.
  struct Case {
    CoreError error;
    std::string code, exc_type;
    std::uint16_t status;
    bool retryable;
    std::string message;
  };
  // Each message is a short distinct text, so a passed-on message shows which failure it came
  // from. The internal row is the one whose expected message differs from the text put in.
  const Case cases[] = {
      {error::not_configured("nc"), "unavailable", "ServiceUnavailable", 503, true, "nc"},
      {error::offline("off"), "unavailable", "ServiceUnavailable", 503, true, "off"},
      {error::validation("v"), "validation", "ValidationError", 417, false, "v"},
      {error::fingerprint_mismatch("fp"), "validation", "ValidationError", 417, false, "fp"},
      {error::advance_unconfirmed("adv"), "validation", "ValidationError", 417, false, "adv"},
      {error::not_found("nf"), "not_found", "DoesNotExistError", 404, false, "nf"},
      {error::auth("a"), "permission", "PermissionError", 403, false, "a"},
      {error::locked("l"), "permission", "PermissionError", 403, false, "l"},
      {error::approval_required("void"), "permission", "PermissionError", 403, false, "void"},
      {error::server("s"), "server", "UpstreamError", 502, true, "s"},
      {error::pairing_code("pc"), "pairing_code", "PairingCodeError", 417, false, "pc"},
      {error::internal("database error: disk I/O"), "internal", "InternalError", 500, true,
       "The branch master could not complete the request"},
  };
  for (const auto& c : cases) {
    const HubError e = HubError::from(c.error);
    // Compares whole values, so a field added to `HubError` is covered too, by its default. The
    // debug text names the row that failed.
    EXPECT_EQ(e, (HubError{c.message, c.exc_type, c.code, c.status, c.retryable})) << c.error.debug();
  }
}

TEST(HubErrors, InternalTextOnlyInTheLog) {
  // The capture has to exist before the call, since the line it looks for is logged inside `from`.
  tavelo_testing::LogCapture log;
  const HubError e = HubError::from(error::internal("database error: disk I/O"));
  EXPECT_EQ(e.message, "The branch master could not complete the request");
  EXPECT_TRUE(log.contains("hub request failed: database error: disk I/O"));
}

TEST(HubErrors, FromErpFailures) {
  using E = erp::ErpError;
  struct Case {
    E error;
    std::string code;
    std::uint16_t status;
    bool retryable;
    std::string message;
  };
  // The rejected rows cover both sides of the status rule: 400, 409 and 422 are kept, while 401,
  // 403 and 500 fall back to 417. The exception name the ERP sent along with 409 is not among the
  // fields compared.
  const Case cases[] = {
      {E::unreachable("x"), "unavailable", 503, true, "tavelo erp is not reachable from the branch master right now"},
      {E::timeout(), "unavailable", 503, true, "tavelo erp is not reachable from the branch master right now"},
      {E::unauthorized(401, "no"), "unavailable", 503, true,
       "The branch master's tavelo erp sign-in needs attention; sign in again on the master"},
      {E::rate_limited(30), "rate_limited", 429, true, "tavelo erp is rate limiting requests"},
      {E::server(500, "boom"), "server", 502, true, "tavelo erp error: boom"},
      {E::bad_response("not json"), "server", 502, true, "tavelo erp error: not json"},
      {E::rejected("Taken", "ValidationError", 409), "validation", 409, false, "Taken"},
      {E::rejected("Bad", std::nullopt, 422), "validation", 422, false, "Bad"},
      {E::rejected("Bad", std::nullopt, 400), "validation", 400, false, "Bad"},
      {E::rejected("No", std::nullopt, 401), "validation", 417, false, "No"},
      {E::rejected("No", std::nullopt, 403), "validation", 417, false, "No"},
      {E::rejected("Oops", std::nullopt, 500), "validation", 417, false, "Oops"},
      {E::not_found("gone"), "not_found", 404, false, "gone"},
      {E::rekey_required(), "unavailable", 503, true,
       "The branch master is exchanging its tavelo erp key; try again shortly"},
  };
  for (const auto& c : cases) {
    const HubError e = erp_error(c.error);
    EXPECT_EQ(e.code, c.code) << c.message;
    EXPECT_EQ(e.status, c.status) << c.message;
    EXPECT_EQ(e.retryable, c.retryable) << c.message;
    EXPECT_EQ(e.message, c.message);
    // 30 is the wait given to `rate_limited` above. No expected message holds these digits, so the
    // check can run on every row and fails if the wait leaks into the text.
    EXPECT_EQ(e.message.find("30"), std::string::npos);
  }
}

TEST(HubErrors, ReplyForms) {
  const HubError auth = HubError::auth();
  EXPECT_EQ(server::error_status(auth), 401u);
  // The value of `_server_messages` is a string holding a JSON array, whose element is again a
  // string holding a JSON object. A quotation mark of the inner object is therefore escaped twice
  // and appears as three backslashes and a quote. The adjacent raw literals join into one text,
  // without line breaks.
  EXPECT_EQ(server::error_body(auth),
            R"({"_server_messages":"[\"{\\\"indicator\\\":\\\"red\\\",\\\"message\\\":\\\"This till's branch )"
            R"(credentials are not valid; pair it again\\\"}\"]","error":{"code":"auth","message":"This till's )"
            R"(branch credentials are not valid; pair it again","retryable":false},"exc_type":"AuthenticationError"})");
  // Quotation marks survive both levels of escaping.
  const HubError quoted = HubError::validation(R"(Table "T1" is "taken")");
  // Undoes the nesting one level at a time: the body, the list inside its string, then the object
  // inside the list's first string. The message must come out with its quotation marks as they
  // went in.
  auto body = json::parse(server::error_body(quoted));
  ASSERT_TRUE(body);
  auto list = json::parse(body->find("_server_messages")->as_string());
  // An assertion that ends the test is needed here, because the next line indexes into the list.
  ASSERT_TRUE(list && list->is_array());
  auto inner = json::parse(list->as_array()[0].as_string());
  EXPECT_EQ(inner->find("message")->as_string(), quoted.message);
  EXPECT_EQ(inner->find("indicator")->as_string(), "red");
  // The command form shows unavailable and rate limits as offline.
  EXPECT_EQ(server::command_body(HubError::unavailable("down")),
            R"({"code":"offline","message":"down","retryable":true})");
  EXPECT_EQ(server::command_body(HubError::rate_limited("slow")),
            R"({"code":"offline","message":"slow","retryable":true})");
  EXPECT_EQ(server::command_body(HubError::validation("v")), R"({"code":"validation","message":"v","retryable":false})");
  HubError odd = HubError::validation("x");
  // 42 is no HTTP status, so the reply falls back to 500 rather than sending it.
  odd.status = 42;
  EXPECT_EQ(server::error_status(odd), 500u);
  // The code says permission while the status and exception name are those of a validation error,
  // so all five fields are spelled out.
  EXPECT_EQ(HubError::not_permitted(),
            (HubError{"This till did not record that expense", "ValidationError", "permission", 417, false}));
}

}  // namespace
}  // namespace pos_core::hub::service
