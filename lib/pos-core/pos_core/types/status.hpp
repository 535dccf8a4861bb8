// Status records shown to the interface: the updater's status, an outlet hub
// found on the network, and this device's link to its branch.
//
// UpdateStatus and HubInfo are written as JSON (keys in declared order, absent
// values as null); BranchStatus lives in memory only. All are plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::types {

enum class UpdateState { Idle, Checking, UpToDate, Available, Downloading, Ready, Error };

struct UpdateStatus {
  std::string current_version;
  UpdateState state = UpdateState::Idle;
  std::optional<std::string> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::uint8_t> progress;  // per cent
  std::optional<std::string> last_checked_at;
  std::optional<std::string> error;

  // The JSON text of this status as the body of a command's answer.
  std::string body() const;
  bool operator==(const UpdateStatus&) const = default;
};

struct HubInfo {
  std::string name;
  std::string address;
  std::string fingerprint;
  bool operator==(const HubInfo&) const = default;
};

// What a paired till sees of its hub while the hub is out of reach: nothing
// answers at its address (refused, reset, no route), it does not answer in
// time, or something answers there whose certificate is not the pinned one.
enum class HubTrouble { Unreachable, NoAnswer, Certificate };

struct BranchHubLink {
  std::string name;
  std::string address;
  std::optional<std::string> last_contact_at;  // UTC time stamp
  bool online = false;
  bool refused = false;
  std::optional<std::string> fingerprint;  // the pinned certificate's, as stored
  std::optional<HubTrouble> trouble;       // only while not online
  bool operator==(const BranchHubLink&) const = default;
};

// Why the hub's server does not run while the till is the hub: the port it
// cannot open, whether another program holds it, and the system's text.
struct ListenProblem {
  std::uint16_t port = 0;
  bool in_use = false;
  std::string reason;
  bool operator==(const ListenProblem&) const = default;
};

struct BranchService {
  std::vector<std::string> addresses;
  std::string fingerprint;
  std::uint32_t devices = 0;
  std::uint32_t devices_online = 0;
  std::uint16_t port = 0;
  bool listening = false;
  std::optional<ListenProblem> problem;  // only while not listening
  bool operator==(const BranchService&) const = default;
};

// A pairing or repair code as the hub shows it once: the six digits, their
// expiry (`clock::iso`), the hub's LAN addresses (host:port) and its
// certificate fingerprint in display form.
struct PairingCode {
  std::string code;
  std::string expires_at;
  std::vector<std::string> addresses;
  std::string fingerprint;
  bool operator==(const PairingCode&) const = default;
};

// A device paired with this hub as the administration lists it: the row,
// its device-type facts (absent when not recorded), online when seen within
// the last 120 s, and awaiting confirmation while the application tells
// device types apart and the row is neither removed nor confirmed.
struct PairedTerminalView {
  std::string terminal_id;
  std::string name;
  std::string device_id;
  std::optional<std::string> device_short;
  std::optional<std::string> last_seen_at;
  std::optional<std::int64_t> pending;
  std::optional<std::string> claimed_type;
  std::optional<std::string> confirmed_type;
  std::optional<std::string> confirmed_by;
  std::optional<std::string> confirmed_at;
  std::optional<std::string> platform;
  std::optional<std::string> app_version;
  bool online = false;
  bool revoked = false;
  bool awaiting_confirmation = false;
  bool operator==(const PairedTerminalView&) const = default;
};

// A code a browser screen pairs with, shown once: the code, its expiry, what
// the screen will be (extension, kind, name) and how it reaches the hub.
struct ScreenCode {
  std::string code;
  std::string expires_at;
  std::string ext;
  std::string kind;
  std::string name;
  std::vector<std::string> addresses;
  std::string fingerprint;
  bool operator==(const ScreenCode&) const = default;
};

// A screen paired with this hub (removed ones kept, marked revoked).
struct PairedScreen {
  std::string client_id;
  std::string ext;
  std::string kind;
  std::string name;
  json::Value scope;
  std::string created_at;
  std::optional<std::string> last_seen_at;
  bool revoked = false;
  bool operator==(const PairedScreen&) const = default;
};

struct BranchStatus {
  TillRole role = TillRole::Standalone;
  std::optional<BranchHubLink> hub;
  std::optional<BranchService> service;
  bool operator==(const BranchStatus&) const = default;
};

}  // namespace pos_core::types

namespace pos_core::json {

TAVELO_ENUM_TEXT(types::UpdateState, "UpdateState",
                 {{E::Idle, "idle"},
                  {E::Checking, "checking"},
                  {E::UpToDate, "up_to_date"},
                  {E::Available, "available"},
                  {E::Downloading, "downloading"},
                  {E::Ready, "ready"},
                  {E::Error, "error"}});

template <>
struct Record<types::UpdateStatus> {
  using T = types::UpdateStatus;
  static constexpr std::string_view name = "UpdateStatus";
  static constexpr auto fields = std::tuple{
      field("currentVersion", &T::current_version, Need::Required),
      field("state", &T::state, Need::Required),
      field("version", &T::version, Need::Optional),
      field("notes", &T::notes, Need::Optional),
      field("pubDate", &T::pub_date, Need::Optional),
      field("progress", &T::progress, Need::Optional),
      field("lastCheckedAt", &T::last_checked_at, Need::Optional),
      field("error", &T::error, Need::Optional),
  };
};

template <>
struct Record<types::HubInfo> {
  using T = types::HubInfo;
  static constexpr std::string_view name = "HubInfo";
  static constexpr auto fields = std::tuple{
      field("name", &T::name, Need::Required),
      field("address", &T::address, Need::Required),
      field("fingerprint", &T::fingerprint, Need::Required),
  };
};

}  // namespace pos_core::json
