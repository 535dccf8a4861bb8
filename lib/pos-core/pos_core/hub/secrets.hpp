// The secrets and pairing codes of the outlet hub's paired devices.
//
// A paired till or screen proves itself with a secret of 64 lower-case
// hexadecimal characters (32 random bytes) that the hub handed out once; the
// hub keeps only a salt (32 hexadecimal characters, 16 random bytes) and
// `hash_secret(salt, secret)`, the SHA-256 of the salt text followed by the
// secret text as lower-case hexadecimal. `verify_secret` compares a presented
// secret's digest with the stored one in constant time (a stored digest of
// another length, or in upper case, never matches).
//
// A pairing code is six ASCII digits drawn uniformly from 000000 to 999999;
// the hub stores only `pairing_code_hash` of it (SHA-256 of a fixed
// 15-character label followed by the code trimmed of white space).
// `validate_code` takes what a person typed: every Unicode white-space
// character is removed, anywhere in the text, and exactly six ASCII digits
// must remain; otherwise Validation "The pairing code has 6 digits" (the same
// text for every way of being wrong).
//
// `same_device`: two device ids name one device when, trimmed, they have the
// same length and equal bytes with ASCII letters compared without case.
// `device_key` is the id in the form compared (trimmed, ASCII letters in
// lower case): two ids name one device exactly when their keys are equal.
//
// Pure functions (the random source is the operating system's, through
// OpenSSL); safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"

namespace pos_core::hub {

inline constexpr std::string_view kCodeDigits = "The pairing code has 6 digits";

std::string new_secret();
std::string new_salt();
std::string hash_secret(std::string_view salt, std::string_view secret);
bool verify_secret(std::string_view salt, std::string_view secret, std::string_view stored_digest);

std::string new_pairing_code();
Result<std::string> validate_code(std::string_view typed);
std::string pairing_code_hash(std::string_view code);

bool same_device(std::string_view a, std::string_view b);
std::string device_key(std::string_view id);

// `bytes` random bytes as lower-case hexadecimal (the stream id of the push
// log, secrets and salts).
std::string random_hex(std::size_t bytes);

}  // namespace pos_core::hub
