#pragma once

// How hard the machine is pressed, for work that should keep to the
// background: the thermal state from the kernel's thermal zones and their
// trip points, and the low-power mode from power-profiles-daemon's
// "power-saver" profile. Where neither can be read the state is nominal and
// low-power mode off. Blocking reads (files, the system bus): call off the GUI
// thread.
namespace SystemPressure {

enum class Thermal { nominal, fair, serious, critical };

Thermal thermalState();
// Reads one zone folder (tests): its "temp" against its trip points.
Thermal thermalStateOfZone(const char* zoneFolder);
bool lowPowerMode();

} // namespace SystemPressure
