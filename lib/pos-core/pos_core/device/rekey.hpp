// Replacing the API key pair of a registered till.
//
// `sign_in_again(app, hooks, password)` is the user's repair when the server
// stopped accepting the stored key: it logs the till's own ERP user (the one
// the device row names) in again with the password, refuses the answer when
// another user answered ("This till belongs to <user>; sign in as that user
// or reset the device"), stores the new pair under the server address,
// writes "signed_in_again", switches the transport, clears the shown error
// and refused-key mark of the sync status and wakes the sync worker.
//
// `rekey_credentials(app, hooks, transport)` is the sync cycle's exchange of
// a user's key for the device's own: "device.rekey_device" over the given
// transport must answer key kind exactly "device"; the new pair is proved with
// the server's capabilities before it is stored and used; "device_rekeyed" is
// written last (its failure is returned although the new pair is in use).
//
// Neither runs on a till paired with an outlet hub. Until the keychain write
// nothing changes: a refusal or failure before it leaves the stored pair and
// the transport as they were. The password is never stored; no error text or
// log line carries the password, key or secret.
//
// Thread safety: any thread; no lock of their own. The sync cycle calls
// `rekey_credentials` from inside its cycle, so two re-keys never overlap.
#pragma once

#include <memory>
#include <string_view>

#include "pos_core/app/device_hooks.hpp"
#include "pos_core/app/pos_app.hpp"

namespace pos_core::device {

inline constexpr std::string_view kNotSetUp = "This till is not set up yet";

Result<void> sign_in_again(app::PosApp& app, const app::DeviceHooks& hooks, std::string_view password);

Result<std::shared_ptr<const erp::ErpTransport>> rekey_credentials(
    app::PosApp& app, const app::DeviceHooks& hooks, const std::shared_ptr<const erp::ErpTransport>& transport);

}  // namespace pos_core::device
