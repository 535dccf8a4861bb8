/*
 * Checks the fingerprint, the pin format and the verifier's memory directly on DER bytes, without
 * a TLS handshake. Certificates come from make_test_cert, and the tests rely on two calls giving
 * different fingerprints. Each verifier case calls check first, because mismatched and seen only
 * report what check left behind.
 */
#include "pos_core/erp/pinning.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/test_cert.hpp"

namespace pos_core::erp::pinning {
namespace {

TEST(ErpPinningTest, FingerprintIsUpperHexSha256OfTheDer) {
  // The widely published SHA-256 result for "abc" ties the function to the standard; the
  // certificate below then ties it to the test helper's own fingerprint.
  EXPECT_EQ(fingerprint_of_der("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  auto cert = tavelo_testing::make_test_cert();
  EXPECT_EQ(fingerprint_of_der(cert.der), cert.fingerprint);
}

TEST(ErpPinningTest, VerifierAcceptsOnlyItsPinAndRecordsWhatItSaw) {
  auto cert = tavelo_testing::make_test_cert();
  const std::string fp = cert.fingerprint;
  std::string lower = fp;
  // tolower is undefined for negative values, hence the step through unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  struct Case {
    std::string name;
    std::shared_ptr<const PinnedVerifier> verifier;
    bool accepted;
  };
  // Each case has its own verifier, so flags do not carry over. The separator case is 17
  // characters long and fails on the colon, not on length. The pin with "00" added is a valid pin
  // of 66 characters, but a 64-character fingerprint cannot begin with it.
  const std::vector<Case> cases = {
      {"whole pin", PinnedVerifier::pinned(fp), true},
      {"leading part", PinnedVerifier::pinned(fp.substr(0, 16)), true},
      {"other certificate", PinnedVerifier::pinned(tavelo_testing::make_test_cert().fingerprint), false},
      {"lower case is another text", PinnedVerifier::pinned(lower), false},
      {"empty pin", PinnedVerifier::pinned(""), false},
      {"one character", PinnedVerifier::pinned(fp.substr(0, 1)), false},
      {"fifteen characters", PinnedVerifier::pinned(fp.substr(0, 15)), false},
      {"sixteen with a separator", PinnedVerifier::pinned(fp.substr(0, 2) + ":" + fp.substr(2, 14)), false},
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

TEST(ErpPinningTest, PinsAreSixteenHexadecimalCharactersOrMore) {
  EXPECT_TRUE(valid_pin("0123456789ABCDEF"));
  // Lower-case digits are valid in form, although check would not match them against an upper-case
  // fingerprint.
  EXPECT_TRUE(valid_pin("0123456789abcdef0"));
  EXPECT_FALSE(valid_pin("0123456789ABCDE"));
  EXPECT_FALSE(valid_pin("A"));
  EXPECT_FALSE(valid_pin(""));
  // Long enough at 16 characters, but G is not a hexadecimal digit.
  EXPECT_FALSE(valid_pin("0123456789ABCDEG"));
  EXPECT_FALSE(valid_pin("01:23:45:67:89:AB:CD:EF"));
}

TEST(ErpPinningTest, MismatchStaysSetAndSeenKeepsTheLastAccepted) {
  auto a = tavelo_testing::make_test_cert();
  auto b = tavelo_testing::make_test_cert();
  auto v = PinnedVerifier::pinned(a.fingerprint);
  EXPECT_TRUE(v->check(a.der));
  EXPECT_FALSE(v->check(b.der));
  EXPECT_TRUE(v->mismatched());
  // The refused certificate b leaves the record of a in place, and accepting a again does not
  // clear the mismatch.
  EXPECT_EQ(v->seen(), a.fingerprint);
  EXPECT_TRUE(v->check(a.der));
  EXPECT_TRUE(v->mismatched());
}

}  // namespace
}  // namespace pos_core::erp::pinning
