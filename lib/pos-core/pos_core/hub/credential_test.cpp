#include "pos_core/hub/credential.hpp"

#include <gtest/gtest.h>

namespace pos_core::hub::channel {
namespace {

TEST(HubCredential, Tokens) {
  const std::string id129(129, 'a');
  const std::string id128(128, 'a');
  struct Case {
    std::string text;
    std::optional<Credential> got;
  };
  const Case cases[] = {
      {"ID:SECRET", Credential{"ID", "SECRET"}},
      {"  ID:SE:CRET \t", Credential{"ID", "SE:CRET"}},
      {"IDSECRET", std::nullopt},
      {":SECRET", std::nullopt},
      {"ID:", std::nullopt},
      {"I D:SECRET", std::nullopt},
      {"ID:SEC RET", std::nullopt},
      {"\xC3\xA9:SECRET", std::nullopt},
      {id129 + ":s", std::nullopt},
      {id128 + ":s", Credential{id128, "s"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token(c.text), c.got) << c.text;
}

TEST(HubCredential, FromHeaderOrCookie) {
  using O = std::optional<std::string_view>;
  struct Case {
    O authorization;
    O cookie;
    std::optional<Credential> got;
  };
  const Case cases[] = {
      {"token a:b", std::nullopt, Credential{"a", "b"}},
      {"Token a:b", std::nullopt, Credential{"a", "b"}},
      {"TOKEN a:b", std::nullopt, std::nullopt},
      {"Bearer a:b", "hub_client=c:d", Credential{"c", "d"}},
      {"token nocolon", "hub_client=c:d", Credential{"c", "d"}},
      {std::nullopt, "x=1; hub_client=c:d; y=2", Credential{"c", "d"}},
      {std::nullopt, "hub_client=c:; hub_client=e:f", Credential{"e", "f"}},
      {std::nullopt, "hub_client =c:d", std::nullopt},
      {std::nullopt, "Hub_client=c:d", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(credential_from(c.authorization, c.cookie), c.got)
        << c.authorization.value_or("-") << " | " << c.cookie.value_or("-");
}

}  // namespace
}  // namespace pos_core::hub::channel
