/*
 * Pins the limits and messages of the set-up checks with values on both sides of each edge. The
 * table tests compare whole Results, so an accepted value must match after trimming and a refused
 * one must match in kind and text.
 */
#include "pos_core/device/setup_checks.hpp"

#include <gtest/gtest.h>

namespace pos_core::device {
namespace {

TEST(SetupChecks, UserNames) {
  // 140 two-byte characters make 280 bytes, so this name passes only if the limit counts
  // characters and not bytes.
  const std::string arabic_140 = [] {
    std::string s;
    for (int i = 0; i < 140; ++i) s += "\xd8\xb9";
    return s;
  }();
  // The padded name is 142 characters before trimming and 140 after, so trimming has to come
  // before the length test. U+3000 shows that trimming covers Unicode spaces. The split literals
  // keep the `b` from being read as part of the hex escape.
  const std::vector<std::pair<std::string, Result<std::string>>> cases = {
      {"  cashier@example.com\u3000", "cashier@example.com"},
      {arabic_140, arabic_140},
      {std::string(140, 'u'), std::string(140, 'u')},
      {" " + std::string(140, 'u') + " ", std::string(140, 'u')},
      {std::string(141, 'u'), error::fail(error::validation("Username contains invalid characters"))},
      {"a\tb", error::fail(error::validation("Username contains invalid characters"))},
      {"a\x7f" "b", error::fail(error::validation("Username contains invalid characters"))},
      {"a\xc2\x80" "b", error::fail(error::validation("Username contains invalid characters"))},
      {" \n ", error::fail(error::validation("Username is required"))},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(validate_user_name(in), want) << in;
}

TEST(SetupChecks, PasswordsAreNeverTrimmed) {
  // Spaces alone are a valid password; trimming would turn it into an empty one and refuse it.
  EXPECT_EQ(validate_password("   "), "   ");
  EXPECT_EQ(validate_password(std::string(512, 'p')), std::string(512, 'p'));
  EXPECT_EQ(validate_password(std::string(513, 'p')), error::fail(error::validation("Password is too long")));
  EXPECT_EQ(validate_password(""), error::fail(error::validation("Password is required")));
}

TEST(SetupChecks, CredentialParts) {
  const auto invalid = error::fail(error::validation("API key contains invalid characters"));
  // '!' and '~' are the two ends of the allowed range and must pass; 0x7F lies just past the upper
  // end. The bytes of a non-ASCII letter are refused even though they form valid UTF-8.
  const std::vector<std::pair<std::string, Result<std::string>>> cases = {
      {" \tak-1!~ \n", "ak-1!~"},
      {std::string(256, 'k'), std::string(256, 'k')},
      {std::string(257, 'k'), invalid},
      {"a:b", invalid},
      {"a b", invalid},
      {"a\x7f", invalid},
      {"\xc3\xa9", invalid},
      {"  ", error::fail(error::validation("API key is required"))},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(validate_credential_part(in, "API key"), want) << in;
  // No refusal repeats what it refused.
  EXPECT_EQ(validate_credential_part("se cret", "API secret").error().message, "API secret contains invalid characters");
}

TEST(SetupChecks, OfflinePrefixes) {
  EXPECT_TRUE(valid_offline_prefix("Az09_-"));
  EXPECT_TRUE(valid_offline_prefix(std::string(24, 'A')));
  // Each value breaks one rule: empty, a dot, a space, a non-ASCII letter, and 25 bytes against
  // the limit of 24.
  for (const std::string& bad : std::vector<std::string>{"", "T.1", "T 1", "T\xc3\xa9", std::string(25, 'A')})
    EXPECT_FALSE(valid_offline_prefix(bad)) << bad;
}

TEST(SetupChecks, LoginErrors) {
  EXPECT_EQ(login_error(erp::ErpError::unauthorized(401, "Invalid login credentials")),
            error::auth("Invalid username or password"));
  // A 403 keeps the Auth kind but not the wrong-password text, which belongs to 401.
  EXPECT_EQ(login_error(erp::ErpError::unauthorized(403, "User disabled")).kind, ErrorKind::Auth);
  EXPECT_NE(login_error(erp::ErpError::unauthorized(403, "User disabled")).message, "Invalid username or password");
  EXPECT_EQ(login_error(erp::ErpError::timeout()).kind, ErrorKind::Offline);
  EXPECT_EQ(login_error(erp::ErpError::rejected("Bad site", "ValidationError", 417)), error::validation("Bad site"));
}

// The accepted address shows the normal form: outer spaces and the final slash go, scheme and host
// become lower case. Since key pairs are stored under the server address, one server must not end
// up with two spellings.
TEST(SetupChecks, ServerAddresses) {
  EXPECT_EQ(normalize_server_address(" HTTPS://ERP.Example.com/ "), "https://erp.example.com");
  EXPECT_EQ(normalize_server_address("http://erp.example.com"),
            error::fail(error::validation("Server URL must start with https://")));
  EXPECT_EQ(normalize_server_address("https://u:p@erp.example.com"),
            error::fail(error::validation("Server URL must not contain credentials")));
}

}  // namespace
}  // namespace pos_core::device
