#pragma once
// SIGINT and SIGTERM: the first interrupts the running script and asks the program to quit as
// QuitApp does; a second ends the process at once.
namespace kes {

void InstallQuitSignals();

// A quit signal has arrived.
bool QuitSignalled();

}  // namespace kes
