/*
 * Runs the key and signature parsers, verify and the key setting against key pairs generated
 * afresh in each test. Most cases start from a well-formed file made by the signing helper and
 * change one thing in it. Malformed input has to fail in the parser, while tampered input has to
 * parse first and then fail in verify, so the two stages are told apart. The last test covers the
 * step from a build setting to its start-up warning.
 */
#include "tavelo_restaurant_lib/updates/minisign.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/base64.hpp"
#include "tavelo_restaurant_lib/updates/settings.hpp"
#include "tavelo_testing/update_signing.hpp"

namespace tavelo_restaurant_lib::updates::minisign {
namespace {

using tavelo_testing::SigningKey;

// Must not be empty: the truncated-package case drops its last byte.
const std::string kData = "the package bytes\n";

TEST(Minisign, KeySettingIsBase64OfTheKeyFile) {
  auto key = SigningKey::generate();
  // The 42 raw bytes (2 + 8 + 32) take 56 Base64 characters. With the comment line and the line
  // breaks, the file is 112 to 114 bytes long, which encode to 152 characters.
  EXPECT_EQ(key.public_key_base64().size(), 152u);
  auto parsed = public_key_from_base64(key.public_key_base64());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->key_id, key.key_id());
  // Both sides are std::expected values, so this compares id and key bytes and also requires that
  // both routes succeed.
  EXPECT_EQ(parse_public_key_file(key.public_key_file()), parsed);
  // The comment's id is the key id read as a little-endian number.
  EXPECT_NE(key.public_key_file().find(key_id_text(parsed->key_id)), std::string::npos);
}

TEST(Minisign, MalformedKeysAreRefused) {
  auto key = SigningKey::generate();
  std::string file = key.public_key_file();
  std::string key_line = file.substr(file.find('\n') + 1);
  // Drops the final line break, so that each case below can add its own line ending.
  key_line.pop_back();
  // 42 bytes when decoded, so the cases below with 41 and 43 bytes miss the length by one on
  // either side.
  auto raw = *pos_core::base64::decode(key_line);
  auto with_raw = [&](std::string r) {
    return "untrusted comment: k\n" + pos_core::base64::encode(r) + "\n";
  };
  std::string other_alg = raw;
  // Makes the algorithm "ED", which is valid in a signature but not in a key file.
  other_alg[1] = 'D';
  const std::string cases[] = {
      "",
      key_line,                                    // no comment line
      "comment: x\n" + key_line + "\n",            // wrong comment prefix
      "untrusted comment: x\n" + key_line + "=\n",  // not strict Base64
      "untrusted comment: x\n " + key_line + "\n",  // white space in Base64
      with_raw(raw.substr(0, 41)),                 // short
      with_raw(raw + "x"),                         // long
      with_raw(other_alg),                         // not "Ed"
      file + "extra\n",                            // three lines
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_public_key_file(c)) << c;
  EXPECT_FALSE(public_key_from_base64("not base64!"));
  // Valid Base64 this time, so the refusal has to come from the file parser, which finds no key
  // line.
  EXPECT_FALSE(public_key_from_base64(pos_core::base64::encode("untrusted comment: x\n")));
  // Windows line ends and a missing final line break are fine.
  std::string crlf = "untrusted comment: x\r\n" + key_line + "\r\n";
  EXPECT_TRUE(parse_public_key_file(crlf));
  EXPECT_TRUE(parse_public_key_file("untrusted comment: x\n" + key_line));
}

TEST(Minisign, BothAlgorithmsVerify) {
  auto key = SigningKey::generate();
  auto pub = *parse_public_key_file(key.public_key_file());
  for (bool prehashed : {true, false}) {
    auto sig = parse_signature_file(key.signature_file(kData, "timestamp:1 version:1.2.3", prehashed));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 version:1.2.3");
    EXPECT_TRUE(verify(pub, *sig, kData)) << prehashed;
    // Takes the same kind of file through the outer Base64 layer, the form in which an update
    // answer carries it.
    EXPECT_TRUE(signature_from_base64(key.signature_base64(kData, "c", prehashed)));
  }
  // An empty package signs and verifies like any other.
  EXPECT_TRUE(verify(pub, *parse_signature_file(key.signature_file("", "c")), ""));
}

// Splits at '\n' and leaves the breaks out. The last line must end in a break too, since the next
// start is taken as one past the break found.
std::vector<std::string> lines_of(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    auto nl = file.find('\n', at);
    lines.push_back(file.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// `n` counts from 0 and must name an existing line, as the index is not checked.
std::string line_of(const std::string& file, int n) { return lines_of(file)[static_cast<std::size_t>(n)]; }

// Replaces line `n` (0-based) of a signature file.
std::string with_line(const std::string& file, int n, const std::string& line) {
  // The new line is passed without its break; the loop below gives each line its "\n" back.
  std::vector<std::string> lines = lines_of(file);
  lines[static_cast<std::size_t>(n)] = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, TamperedSignaturesAreRejected) {
  auto key = SigningKey::generate();
  auto other = SigningKey::generate();
  // With equal key ids the id comparison in verify passes, so the Ed25519 check itself has to
  // refuse this one.
  auto impostor = SigningKey::generate(key.key_id());  // another key claiming this key's id
  auto pub = *parse_public_key_file(key.public_key_file());
  const std::string good = key.signature_file(kData, "version:1.2.3");

  struct Case {
    std::string name;
    std::string signature;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"signature of other data", key.signature_file("other bytes", "version:1.2.3"), kData},
      {"another key's signature", other.signature_file(kData, "version:1.2.3"), kData},
      {"another key under this key's id", impostor.signature_file(kData, "version:1.2.3"), kData},
      {"altered trusted comment", with_line(good, 2, "trusted comment: version:9.9.9"), kData},
      {"global signature of another comment", with_line(good, 3, line_of(key.signature_file(kData, "x"), 3)), kData},
      {"truncated package", good, kData.substr(0, kData.size() - 1)},
      {"legacy form over altered data", key.signature_file(kData, "v", false), kData + "x"},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature_file(c.signature);
    // Parsing must succeed, otherwise a case could pass without verify having looked at it.
    ASSERT_TRUE(sig) << c.name << ": " << sig.error();
    EXPECT_FALSE(verify(pub, *sig, c.data)) << c.name;
  }
  // Shows that the unaltered file verifies, so the refusals above come from the changes made.
  ASSERT_TRUE(verify(pub, *parse_signature_file(good), kData));
}

TEST(Minisign, MalformedSignaturesAreRefused) {
  auto key = SigningKey::generate();
  const std::string good = key.signature_file(kData, "c");
  // 74 bytes when decoded (2 + 8 + 64), so the 73-byte case below is short by one.
  auto line1 = *pos_core::base64::decode(line_of(good, 1));
  std::string other_alg = line1;
  other_alg[1] = 'X';
  const std::string cases[] = {
      "",
      good.substr(0, good.find("trusted comment")),                                // two lines
      with_line(good, 0, "comment: x"),                                            // no untrusted comment
      with_line(good, 1, pos_core::base64::encode(line1.substr(0, 73))),          // short signature
      with_line(good, 1, pos_core::base64::encode(other_alg)),                    // unknown algorithm
      with_line(good, 2, "comment: c"),                                            // no trusted comment
      with_line(good, 3, pos_core::base64::encode(std::string(63, 'x'))),         // short global signature
      with_line(good, 3, "####"),                                                  // not Base64
      good + "fifth line\n",
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_signature_file(c)) << c;
  EXPECT_FALSE(signature_from_base64(good));  // the file itself is not its Base64
}

TEST(UpdateTrustedKey, UnusableSettingsWarnAtStart) {
  auto key = SigningKey::generate();
  EXPECT_TRUE(trusted_key(key.public_key_base64()));
  EXPECT_EQ(trusted_key_warning(trusted_key(key.public_key_base64())), std::nullopt);
  // The 148 characters are 37 whole Base64 groups: the length is still right for Base64, but the
  // end of the key file is gone. "RWQ" is not even one whole group.
  for (std::string bad : {std::string(), std::string("   "), std::string("RWQ"),
                          key.public_key_base64().substr(0, 148)}) {
    auto k = trusted_key(bad);
    EXPECT_FALSE(k) << bad;
    auto w = trusted_key_warning(k);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->starts_with("the update public key is not usable (")) << *w;
    EXPECT_TRUE(w->ends_with("); every update package will be refused")) << *w;
  }
  EXPECT_EQ(trusted_key("").error(), "no public key is set in this build");
}

}  // namespace
}  // namespace tavelo_restaurant_lib::updates::minisign
