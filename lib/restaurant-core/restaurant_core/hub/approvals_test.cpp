/*
 * Checks the approver an order change names and the life of an approval token, from issue through
 * use to expiry. The token tests run against a restaurant database in a temporary directory with a
 * fake clock, so that expiry can be tested to the millisecond. They look at the stored rows as
 * well as at the returned values, because a refused attempt must leave other tokens unspent.
 */
#include "restaurant_core/hub/approvals.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace restaurant_core::approvals::tests {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::parsed;

TEST(ApproverOf, NamesTheManagerAVoidOrAPriceChangeCarries) {
  struct Case {
    std::string_view operation;
    std::string_view payload;
    std::optional<std::string> approver;
  };
  // Besides plain names, the rows cover payloads of the wrong shape: an array for a void, a number
  // as the name, `ops` as an object, and a name at the top level of an update. Each must give none
  // instead of failing.
  const Case cases[] = {
      {"void", R"({"local_id":"O-1","approved_by":" boss "})", "boss"},
      {"void", R"({"local_id":"O-1","approved_by":"   "})", std::nullopt},
      {"void", R"({"local_id":"O-1","approved_by":7})", std::nullopt},
      {"void", R"({"local_id":"O-1"})", std::nullopt},
      {"void", R"(["approved_by","boss"])", std::nullopt},
      // The first price op that names someone; ops without one are skipped.
      {"update", R"({"ops":[{"op":"price","line_id":"L1","rate":"2"},"x",)"
                 R"({"op":"qty","approved_by":"nope"},{"op":"price","approved_by":" sara "},)"
                 R"({"op":"price","approved_by":"boss"}]})",
       "sara"},
      {"update", R"({"ops":[{"op":"price","approved_by":""}]})", std::nullopt},
      {"update", R"({"ops":{"op":"price","approved_by":"boss"}})", std::nullopt},
      {"update", R"({"approved_by":"boss"})", std::nullopt},
      {"close", R"({"approved_by":"boss"})", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(approver_of(c.operation, parsed(c.payload)), c.approver) << c.operation << " " << c.payload;
}

TEST(ApprovalToken, IsThirtyTwoLowerCaseHexDigitsOfAVersionFourUuid) {
  const std::string a = new_token();
  ASSERT_EQ(a.size(), 32u) << a;
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      << a;
  // In the hyphenated form the version digit is at index 14, after two hyphens, so without them it
  // is at index 12.
  EXPECT_EQ(a[12], '4') << a;
  EXPECT_NE(new_token(), a);
}

class HubApprovalTokens : public ::testing::Test {
 protected:
  // The first dereference opens the result and the second the optional value. The default
  // condition "1" is true for every row. The condition is pasted into the SQL, so pass only
  // literals written in the tests.
  std::int64_t count(std::string_view where = "1") {
    return **conn_.query_int64("SELECT COUNT(*) FROM rest_hub_approval WHERE " + std::string(where));
  }
  // A database failure fails the test here, so a false from this helper in a passing test means
  // the token was refused.
  bool take(std::string_view token, std::string_view device = "dev-a", std::string_view approver = "boss") {
    auto taken = take_token(conn_, token, device, approver, "test", clock_.now());
    EXPECT_TRUE(taken) << taken.error().message;
    return taken && *taken;
  }

  tavelo_testing::TempDir dir_;
  tavelo_testing::FakeClock clock_;
  // Opened from `dir_` and `clock_`, so it must be declared after them; it is then also destroyed
  // before them.
  pos_core::db::Connection conn_ = restaurant_testing::open_restaurant(dir_.path(), clock_);
};

TEST_F(HubApprovalTokens, ATokenServesItsOwnDeviceAndManagerOnce) {
  ASSERT_TRUE(issue(conn_, "t1", "dev-a", "boss", clock_.now()));
  EXPECT_EQ(*conn_.query_text("SELECT created_at || '|' || expires_at FROM rest_hub_approval"),
            pos_core::clock::iso(clock_.now()) + "|" + pos_core::clock::iso(clock_.now() + 12h));
  // The three refused attempts must not spend the token, which the successful take that follows
  // proves.
  EXPECT_FALSE(take("t1", "dev-b"));
  EXPECT_FALSE(take("t1", "dev-a", "sara"));
  EXPECT_FALSE(take("nope"));
  EXPECT_TRUE(take("t1"));
  EXPECT_FALSE(take("t1"));
  EXPECT_EQ(*conn_.query_text("SELECT used_for FROM rest_hub_approval WHERE token = 't1'"), "test");
}

TEST_F(HubApprovalTokens, ATokenAtItsExpiryIsNoLongerOpenAndTheNextIssueDeletesIt) {
  ASSERT_TRUE(issue(conn_, "old", "dev-a", "boss", clock_.now()));
  ASSERT_TRUE(issue(conn_, "spent", "dev-a", "boss", clock_.now()));
  ASSERT_TRUE(take("spent"));
  // One millisecond before "old" and "spent" expire, so the next issue deletes neither and the
  // count is 3, the used row included.
  clock_.advance(43200s - 1ms);
  ASSERT_TRUE(issue(conn_, "young", "dev-a", "boss", clock_.now()));
  EXPECT_EQ(count(), 3);
  EXPECT_EQ(**oldest_open(conn_, "dev-a", "boss", clock_.now()), "old");

  clock_.advance(1ms);  // exactly at the expiry of "old" and "spent"
  EXPECT_EQ(**oldest_open(conn_, "dev-a", "boss", clock_.now()), "young");
  EXPECT_FALSE(take("old"));
  ASSERT_TRUE(issue(conn_, "new", "dev-b", "sara", clock_.now()));
  // "young" was issued 1 ms before the others expired and has nearly its whole life left, so it
  // stays beside "new". The clean-up goes by time alone: an issue for dev-b removed rows of dev-a.
  EXPECT_EQ(count(), 2);  // used or not, the expired rows are gone
  EXPECT_EQ(count("token IN ('young', 'new')"), 2);
}

TEST_F(HubApprovalTokens, AChangeUsesTheOldestOpenTokenOfItsDeviceAndApprover) {
  // The names are chosen to tell the two sort keys apart. "a-first" is issued second but wins the
  // tie on its name, while "0-later" would sort first by name and still comes last, being a second
  // younger.
  ASSERT_TRUE(issue(conn_, "b-first", "dev-a", "boss", clock_.now()));
  ASSERT_TRUE(issue(conn_, "a-first", "dev-a", "boss", clock_.now()));  // same time: by token
  clock_.advance(1s);
  ASSERT_TRUE(issue(conn_, "0-later", "dev-a", "boss", clock_.now()));
  ASSERT_TRUE(issue(conn_, "other-till", "dev-b", "boss", clock_.now()));
  const auto void_of = parsed(R"({"local_id":"O-1","approved_by":"boss"})");

  for (std::string_view expected : {"a-first", "b-first", "0-later"}) {
    auto used = approve_change(conn_, "dev-a", "O-1", "void", void_of, "ev-1", clock_.now());
    ASSERT_TRUE(used) << used.error().message;
    EXPECT_EQ(*used, "boss");
    EXPECT_EQ(*conn_.query_text("SELECT used_for FROM rest_hub_approval WHERE token = ?1", expected), "ev-1")
        << expected;
  }
  // dev-a has spent its three tokens. The open one of dev-b names the same manager but must not
  // serve another till, and the count below shows it untouched.
  auto refused = approve_change(conn_, "dev-a", "O-1", "void", void_of, "ev-2", clock_.now());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Validation);
  EXPECT_EQ(refused.error().message, std::string(kChangeNotApproved) + " (boss)");
  EXPECT_EQ(count("token = 'other-till' AND used_at IS NULL"), 1);

  // A change that names nobody needs no approval and spends nothing.
  auto plain = approve_change(conn_, "dev-b", "O-1", "void", parsed(R"({"local_id":"O-1"})"), "ev-3", clock_.now());
  // The call succeeds and holds an empty optional, which is how no approval needed differs from a
  // refusal. dev-b does have an open token here, so the count of 1 shows that it was not spent.
  ASSERT_TRUE(plain);
  EXPECT_FALSE(*plain);
  EXPECT_EQ(count("used_at IS NULL"), 1);
}

}  // namespace
}  // namespace restaurant_core::approvals::tests
