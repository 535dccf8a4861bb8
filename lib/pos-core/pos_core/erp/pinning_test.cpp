#include "pos_core/erp/pinning.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_cert.hpp"

namespace pos_core::erp::pinning {
namespace {

TEST(ErpPinningTest, FingerprintIsUpperHexSha256OfTheDer) {
  EXPECT_EQ(fingerprint_of_der("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  auto cert = tavelo_testing::make_test_cert();
  EXPECT_EQ(fingerprint_of_der(cert.der), cert.fingerprint);
}

TEST(ErpPinningTest, VerifierAcceptsOnlyItsPinAndRecordsWhatItSaw) {
  auto cert = tavelo_testing::make_test_cert();
  const std::string fp = cert.fingerprint;
  std::string lower = fp;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  struct Case {
    std::string name;
    std::shared_ptr<const PinnedVerifier> verifier;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"whole pin", PinnedVerifier::pinned(fp), true},
      {"leading part", PinnedVerifier::pinned(fp.substr(0, 16)), true},
      {"other certificate", PinnedVerifier::pinned(tavelo_testing::make_test_cert().fingerprint), false},
      {"lower case is another text", PinnedVerifier::pinned(lower), false},
      {"empty pin", PinnedVerifier::pinned(""), false},
      {"longer than a fingerprint", PinnedVerifier::pinned(fp + "00"), false},
      {"accept any", PinnedVerifier::accept_any(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.verifier->check(cert.der), c.accepted);
    EXPECT_EQ(c.verifier->mismatched(), !c.accepted);
    EXPECT_EQ(c.verifier->seen(), c.accepted ? std::optional<std::string>(fp) : std::nullopt);
  }
}

TEST(ErpPinningTest, MismatchStaysSetAndSeenKeepsTheLastAccepted) {
  auto a = tavelo_testing::make_test_cert();
  auto b = tavelo_testing::make_test_cert();
  auto v = PinnedVerifier::pinned(a.fingerprint);
  EXPECT_TRUE(v->check(a.der));
  EXPECT_FALSE(v->check(b.der));
  EXPECT_TRUE(v->mismatched());
  EXPECT_EQ(v->seen(), a.fingerprint);
  EXPECT_TRUE(v->check(a.der));
  EXPECT_TRUE(v->mismatched());
}

}  // namespace
}  // namespace pos_core::erp::pinning
