// The outlet hub's set-up commands of the interface, wired into the
// dispatcher at start-up:
//
//   hub_enable {port?}       makes this till the hub (or moves its port);
//                            answers the outlet hub view
//   hub_disable              back to a till on its own; the outlet hub view
//   outlet_hub               the outlet hub view ({"role","service","hub",
//                            "pending","blocked"})
//   device_pairing_code      a code for a new device ({"code","expiresAt",
//                            "addresses","fingerprint"})
//   device_repair_code {terminalId}  a code that lets one removed device back
//   paired_devices           the devices paired with this hub
//   device_types             the device types the hub tells apart
//   rename_device {terminalId, name}, revoke_device {terminalId,
//   confirmHeld?}            the list after the change (each device with
//                            what it holds of the hub's bills; a device
//                            holding money is removed only with
//                            confirmHeld true)
//   confirm_device {terminalId, deviceType}  the confirmed device
//   kds_pairing_code {station, name}  a code for a kitchen display
//   paired_screens, revoke_screen {clientId}  the screens following the hub
//
// "port" is a whole number from 0 to 65535 (the shell's argument error
// otherwise); every other argument a required text.
//
// Safe to call once, before commands arrive; the handlers run on any
// thread.
#pragma once

#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

void wire_hub_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
