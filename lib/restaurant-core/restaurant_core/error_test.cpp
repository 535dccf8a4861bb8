/*
 * Pins down how restaurant errors and core errors turn into each other, and the texts that are
 * read from them. Two tables check one direction each, and a third test sends errors through the
 * core and back, which shows where the tables do not mirror each other. A conflict travels through
 * the core as a Validation whose message starts with "Conflict:", and that prefix is what brings
 * it back. The remaining tests fix the JSON reply, the code names and the numbering.
 */
#include "restaurant_core/error.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::error {
namespace {

using pos_core::CoreError;
using pos_core::ErrorKind;

TEST(RestErrorFromCore, KindByKind) {
  struct Case {
    ErrorKind core;
    std::string message;
    ErrorCode want;
  };
  // The Validation rows mark the edges of the prefix rule: "Conflict:" must match in case and with
  // its colon, while a space or text after it is optional. PairingCode and FingerprintMismatch
  // share one restaurant code, so the conversion cannot be undone exactly.
  const Case cases[] = {
      {ErrorKind::NotConfigured, "n", ErrorCode::NotConfigured},
      {ErrorKind::Validation, "Conflict: x", ErrorCode::Conflict},
      {ErrorKind::Validation, "Conflict:", ErrorCode::Conflict},
      {ErrorKind::Validation, "Conflict:x", ErrorCode::Conflict},
      {ErrorKind::Validation, "conflict: x", ErrorCode::Validation},
      {ErrorKind::Validation, "Conflict x", ErrorCode::Validation},
      {ErrorKind::Validation, "Conflict", ErrorCode::Validation},
      {ErrorKind::NotFound, "n", ErrorCode::NotFound},
      {ErrorKind::Offline, "n", ErrorCode::Offline},
      {ErrorKind::Auth, "n", ErrorCode::Auth},
      {ErrorKind::Server, "n", ErrorCode::Server},
      {ErrorKind::Internal, "n", ErrorCode::Internal},
      {ErrorKind::Locked, "n", ErrorCode::Locked},
      {ErrorKind::PairingCode, "n", ErrorCode::PairingCode},
      {ErrorKind::FingerprintMismatch, "n", ErrorCode::PairingCode},
      {ErrorKind::ApprovalRequired, "settings", ErrorCode::Permission},
      {ErrorKind::AdvanceUnconfirmed, "n", ErrorCode::AdvanceUnconfirmed},
  };
  for (const auto& c : cases) {
    // Copy initialization compiles only while the conversion from CoreError is implicit.
    RestError e = CoreError{c.core, c.message};
    EXPECT_EQ(e.kind, c.want) << c.message << " " << pos_core::kind_name(c.core);
    // The prefix stays in the message: "Conflict: x" reads the same after the conversion.
    EXPECT_EQ(e.display(), c.message);
  }
}

TEST(RestErrorToCore, KindByKind) {
  struct Case {
    ErrorCode code;
    ErrorKind want;
  };
  const Case cases[] = {
      {ErrorCode::NotConfigured, ErrorKind::NotConfigured}, {ErrorCode::Validation, ErrorKind::Validation},
      {ErrorCode::Conflict, ErrorKind::Validation},         {ErrorCode::NotFound, ErrorKind::NotFound},
      {ErrorCode::Offline, ErrorKind::Offline},             {ErrorCode::Auth, ErrorKind::Auth},
      {ErrorCode::Permission, ErrorKind::Validation},       {ErrorCode::Locked, ErrorKind::Locked},
      {ErrorCode::Server, ErrorKind::Server},               {ErrorCode::Internal, ErrorKind::Internal},
      {ErrorCode::PairingCode, ErrorKind::PairingCode},     {ErrorCode::CreditOff, ErrorKind::Validation},
      {ErrorCode::CustomerNotEnabled, ErrorKind::Validation}, {ErrorCode::NewCustomerOff, ErrorKind::Validation},
      {ErrorCode::ApprovalRequired, ErrorKind::ApprovalRequired},
      {ErrorCode::AdvanceUnconfirmed, ErrorKind::AdvanceUnconfirmed},
      {ErrorCode::NotThisOutlet, ErrorKind::Validation},   {ErrorCode::NotHouseAccount, ErrorKind::Validation},
      {ErrorCode::AlreadyCancelled, ErrorKind::Validation}, {ErrorCode::ReasonRequired, ErrorKind::Validation},
      {ErrorCode::NeedsConnection, ErrorKind::Offline},     {ErrorCode::CashNotAllowed, ErrorKind::Validation},
  };
  // Stops before the loop when a row is added or dropped without changing the count. The last test
  // gives CashNotAllowed the number 21, which fits 22 codes counted from 0.
  ASSERT_EQ(std::size(cases), 22u);
  for (const auto& c : cases) {
    CoreError core = to_core(RestError(c.code, "text"));
    EXPECT_EQ(core.kind, c.want) << code_name(c.code);
    EXPECT_EQ(core.message, "text");
  }
}

TEST(RestError, ConflictSurvivesTheCore) {
  // conflict() itself puts "Conflict: " before the text. An error built directly from
  // ErrorCode::Conflict and "text" has no prefix, so it would come back from the core as
  // Validation.
  RestError e = conflict("table 4 already has order O-1; add the items to that order");
  EXPECT_EQ(e.display(), "Conflict: table 4 already has order O-1; add the items to that order");
  RestError back = to_core(e);
  EXPECT_EQ(back, e);
  // The folded kinds come back as the nearest restaurant kind.
  EXPECT_EQ(RestError(to_core(RestError(ErrorCode::NeedsConnection, "x"))).kind, ErrorCode::Offline);
  EXPECT_EQ(RestError(to_core(RestError(ErrorCode::Permission, "x"))).kind, ErrorCode::Validation);
  // ApprovalRequired keeps its kind on the way into the core and changes only on the way back.
  EXPECT_EQ(RestError(to_core(RestError(ErrorCode::ApprovalRequired, "x"))).kind, ErrorCode::Permission);
}

TEST(RestError, ReplyHoldsCodeThenMessage) {
  // Comparing the serialized text rather than the members makes their order count.
  EXPECT_EQ(pos_core::json::to_string(reply(conflict("M"))), R"({"code":"conflict","message":"Conflict: M"})");
  EXPECT_EQ(pos_core::json::to_string(reply(RestError(ErrorCode::CashNotAllowed, "no"))),
            R"({"code":"cash_not_allowed","message":"no"})");
}

TEST(RestError, CodesAndNamesFollowTheDeclaration) {
  EXPECT_EQ(code_text(ErrorCode::NotConfigured), "not_configured");
  EXPECT_EQ(code_text(ErrorCode::CashNotAllowed), "cash_not_allowed");
  // The number follows the position in the enum, so a code inserted before this one fails here.
  EXPECT_EQ(static_cast<int>(ErrorCode::CashNotAllowed), 21);
  EXPECT_EQ(code_name(ErrorCode::AdvanceUnconfirmed), "AdvanceUnconfirmed");
  EXPECT_EQ(RestError(ErrorCode::Conflict, "a\"b").debug(), "Conflict(\"a\\\"b\")");
  EXPECT_EQ(database("disk I/O error").display(), "database error: disk I/O error");
  EXPECT_EQ(serialization("missing field `removed`").kind, ErrorCode::Internal);
}

}  // namespace
}  // namespace restaurant_core::error
