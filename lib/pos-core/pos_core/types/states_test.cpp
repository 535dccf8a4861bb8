/*
 * Checks the text forms of the shared states, then the JSON and equality of the status records.
 * Stored text and JSON are tested apart because the same unknown word gives a fallback in one and
 * an error in the other. JSON outputs are mostly compared as whole strings, which fixes key order
 * as well as content.
 */
#include "pos_core/types/states.hpp"

#include <gtest/gtest.h>

#include "pos_core/types/status.hpp"

namespace pos_core::types {
namespace {

// Wrong letter case, empty text and another enumeration's word ("pending" belongs to OutboxState)
// all count as unknown.
TEST(SharedStates, LenientStoredText) {
  EXPECT_EQ(parse_doc_sync_state("SYNCED"), DocSyncState::Queued);
  EXPECT_EQ(parse_doc_sync_state(""), DocSyncState::Queued);
  EXPECT_EQ(parse_doc_sync_state("pending"), DocSyncState::Queued);
  EXPECT_EQ(parse_doc_sync_state("at_hub"), DocSyncState::AtHub);
  EXPECT_EQ(parse_doc_sync_state("refused"), DocSyncState::Refused);
  EXPECT_EQ(parse_outbox_state("Done"), OutboxState::Pending);
  EXPECT_EQ(parse_outbox_state("done"), OutboxState::Done);
  EXPECT_EQ(parse_till_role("Hub"), TillRole::Standalone);
  EXPECT_EQ(parse_till_role("terminal"), TillRole::Terminal);
  // Each value must survive the trip to text and back. The list is written by hand, so a new state
  // has to be added here too.
  for (auto s : {DocSyncState::Local, DocSyncState::Queued, DocSyncState::AtHub, DocSyncState::Synced,
                 DocSyncState::Error, DocSyncState::Blocked, DocSyncState::Refused})
    EXPECT_EQ(parse_doc_sync_state(text(s)), s);
}

TEST(SharedStates, StrictJsonReading) {
  auto bad = json::Codec<DocSyncState>::read(json::Value("SYNCED"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "unknown variant `SYNCED`, expected one of `local`, `queued`, `at_hub`, `synced`, "
            "`error`, `blocked`, `refused`");
  EXPECT_EQ(json::to_string(json::Codec<DocSyncState>::write(DocSyncState::AtHub)), "\"at_hub\"");
  // A default Value is JSON null: the read succeeds and yields an empty optional, which is why the
  // two checks differ.
  auto opt = json::Codec<std::optional<DocSyncState>>::read(json::Value());
  ASSERT_TRUE(opt);
  EXPECT_FALSE(*opt);
}

TEST(SharedStates, PaymentTerminalProvider) {
  struct Case {
    const char* text;
    std::optional<PaymentTerminalProvider> want;
  };
  // Separators and case vanish before matching, so " UPI-QR " becomes "upiqr". "-- " folds to an
  // empty key, which matches no provider.
  const Case cases[] = {
      {" UPI-QR ", PaymentTerminalProvider::UpiQr},
      {"upiqr", PaymentTerminalProvider::UpiQr},
      {"Pine Labs Cloud", PaymentTerminalProvider::PineLabsCloud},
      {"GEIDEA", PaymentTerminalProvider::Geidea},
      {"network_ecr", PaymentTerminalProvider::NetworkEcr},
      {"Network International ECR", PaymentTerminalProvider::NetworkEcr},
      {"bank.ecr", PaymentTerminalProvider::BankEcr},
      {"", std::nullopt},
      {"-- ", std::nullopt},
      {"stripe", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_payment_terminal_provider(c.text), c.want) << c.text;
}

TEST(UpdateStatusJson, NothingOnOfferWritesNulls) {
  UpdateStatus s;
  s.current_version = "0.10.0";
  // Fields without a value are written as null and not left out, so a reader finds the same keys
  // in every state.
  EXPECT_EQ(s.body(),
            R"({"currentVersion":"0.10.0","state":"idle","version":null,"notes":null,)"
            R"("pubDate":null,"progress":null,"lastCheckedAt":null,"error":null})");
  UpdateStatus t = s;
  t.state = UpdateState::Downloading;
  t.progress = 42;
  EXPECT_NE(json::to_text(t).find(R"("state":"downloading")"), std::string::npos);
  // The comma in the searched text makes sure the number ends at 42, so 420 would not pass.
  EXPECT_NE(json::to_text(t).find(R"("progress":42,)"), std::string::npos);
  UpdateStatus u = t;
  u.progress = 43;
  EXPECT_FALSE(t == u);
  EXPECT_TRUE(t == UpdateStatus(t));
}

TEST(HubInfoJson, WritesThreeKeys) {
  // Braces fill the members by position, so reordering them in HubInfo would swap the values here.
  HubInfo h{"Main hub", "192.168.1.20:8456", "AB:CD"};
  EXPECT_EQ(json::to_text(h),
            R"({"name":"Main hub","address":"192.168.1.20:8456","fingerprint":"AB:CD"})");
}

TEST(BranchStatusValue, EqualityOverAllFields) {
  BranchStatus a;
  a.role = TillRole::Hub;
  a.service = BranchService{{"10.0.0.2"}, "AB", 2, 1, 8456, true, std::nullopt};
  BranchStatus b = a;
  EXPECT_EQ(a, b);
  // The change touches only b's own copy of the service, and equality must look inside the nested
  // record to notice it.
  b.service->devices_online = 2;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace pos_core::types
