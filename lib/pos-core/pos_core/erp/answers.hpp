// The answers of sign-in, re-keying, device registration and e-invoice status.
//
//   "auth.login"             -> LoginResult
//   "device.rekey_device"    -> RekeyResult
//   "device.register_device" -> RegisterResult
//   "fawtara.get_status"     -> std::vector<FawtaraStatusRecord>
//
// Read with erp::decode from an object (unknown keys ignored, a key given
// twice refused) or from an array of the fields in the order below (an array
// may stop after the last required field; the optional ones after it are
// absent). The key pairs are read strictly: their texts must be JSON strings
// (optional ones a string or null); the other two records use the lenient
// readers (wire::de).
//
// Plain data.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/record.hpp"

namespace pos_core::erp {

struct LoginResult {
  std::string user;
  std::optional<std::string> full_name;
  std::string api_key;
  std::string api_secret;
  std::optional<std::string> key_kind;
  std::optional<std::string> pin_seal_key;

  bool operator==(const LoginResult&) const = default;

  static constexpr std::string_view record_name = "LoginResult";
  static constexpr auto record_fields() {
    using T = LoginResult;
    using json::Need;
    return std::tuple{
        json::field("user", &T::user, Need::Required),
        json::field("full_name", &T::full_name, Need::Default),
        json::field("api_key", &T::api_key, Need::Required),
        json::field("api_secret", &T::api_secret, Need::Required),
        json::field("key_kind", &T::key_kind, Need::Default),
        json::field("pin_seal_key", &T::pin_seal_key, Need::Default),
    };
  }
};

struct RekeyResult {
  std::string user;
  std::string api_key;
  std::string api_secret;
  std::optional<std::string> key_kind;
  std::optional<std::string> pin_seal_key;

  bool operator==(const RekeyResult&) const = default;

  static constexpr std::string_view record_name = "RekeyResult";
  static constexpr auto record_fields() {
    using T = RekeyResult;
    using json::Need;
    return std::tuple{
        json::field("user", &T::user, Need::Required),
        json::field("api_key", &T::api_key, Need::Required),
        json::field("api_secret", &T::api_secret, Need::Required),
        json::field("key_kind", &T::key_kind, Need::Default),
        json::field("pin_seal_key", &T::pin_seal_key, Need::Default),
    };
  }
};

struct RegisterResult {
  std::string device_id;
  std::string device_short;
  std::string pos_profile;
  std::string offline_prefix;

  bool operator==(const RegisterResult&) const = default;

  static constexpr std::string_view record_name = "RegisterResult";
  static constexpr auto record_fields() {
    using T = RegisterResult;
    using json::Need;
    namespace de = wire::de;
    return std::tuple{
        de::field<de::string>("device_id", &T::device_id, Need::Required),
        de::field<de::string>("device_short", &T::device_short, Need::Required),
        de::field<de::string>("pos_profile", &T::pos_profile, Need::Required),
        de::field<de::string>("offline_prefix", &T::offline_prefix, Need::Required),
    };
  }
};

struct FawtaraStatusRecord {
  std::string local_id;
  std::optional<std::string> name;
  std::optional<std::string> fawtara_status;
  std::optional<std::string> document_id;

  bool operator==(const FawtaraStatusRecord&) const = default;

  static constexpr std::string_view record_name = "FawtaraStatusRecord";
  static constexpr auto record_fields() {
    using T = FawtaraStatusRecord;
    using json::Need;
    namespace de = wire::de;
    return std::tuple{
        de::field<de::string>("local_id", &T::local_id, Need::Required),
        de::field<de::opt_string>("name", &T::name),
        de::field<de::opt_string>("fawtara_status", &T::fawtara_status),
        de::field<de::opt_string>("document_id", &T::document_id),
    };
  }
};

}  // namespace pos_core::erp
