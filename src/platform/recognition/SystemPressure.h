#pragma once

// How hard the machine is pressed, for work that should keep to the
// background: the thermal state from the kernel's thermal zones and their
// trip points, and the low-power mode from power-profiles-daemon's
// "power-saver" profile. Where neither can be read the state is nominal and
// low-power mode off. Blocking reads: call off the GUI thread, the thermal
// state on the disk pool, the low-power mode on the system-bus pool
// (Background::Pool::systemBus).
#include <QString>

namespace SystemPressure {

enum class Thermal { nominal, fair, serious, critical };

Thermal thermalState();
// Reads one zone folder (tests): its "temp" against its trip points.
Thermal thermalStateOfZone(const char* zoneFolder);
// One call on the system bus, with a deadline; the connection is made once
// (the bus probed first, with a deadline) and kept. A system bus that is
// missing or does not answer in time is asked again only a minute later.
bool lowPowerMode();
// Drops the kept connection and the pause, so that the next call reaches the
// bus afresh (tests; a changed $DBUS_SYSTEM_BUS_ADDRESS).
void forgetSystemBus();
// The system bus address a client uses: $DBUS_SYSTEM_BUS_ADDRESS, else the
// standard socket.
QString systemBusAddress();

} // namespace SystemPressure
