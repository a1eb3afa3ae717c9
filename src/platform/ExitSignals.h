#pragma once

#include <functional>

namespace varnel {

// SIGINT and SIGTERM end the programs as File Exit does, never half-way: the handler only
// notes the signal, wakes an event loop through a pipe, and (installed without SA_RESTART)
// breaks a blocking read of the terminal. The program's own loop then takes its normal way
// out, which puts the card reader's drivers back. A second signal ends the process at once.
class ExitSignals {
public:
    // Installs the handlers once; later calls do nothing.
    static void Install();
    // The signal received, 0 when none.
    static int Received();
    // Becomes readable when a signal has arrived (-1 before Install).
    static int WakeFd();
    // The exit status of a program that ended for the signal: 128 + its number.
    static int ExitStatus() { return 128 + Received(); }

    // What stops the program's device work once a signal has come (the terminal program aborts
    // every request through the driver). It runs once, on a thread of its own, as soon as the
    // signal is noted and no whole write is under way, or when the last whole write ends.
    static void OnStop(std::function<void()> stop);

    // While one lives, an exit signal lets the write it guards finish: an EEPROM image being
    // written is never left half old, half new. Only a second signal cuts it short.
    class WholeWrite {
    public:
        WholeWrite();
        ~WholeWrite();
        WholeWrite(const WholeWrite&) = delete;
        WholeWrite& operator=(const WholeWrite&) = delete;
    };
};

} // namespace varnel
