#pragma once

namespace varnel {

// SIGINT and SIGTERM end the programs as File Exit does, never half-way: the handler only
// notes the signal, wakes an event loop through a pipe, and (installed without SA_RESTART)
// breaks a blocking read of the terminal. The program's own loop then takes its normal way
// out, which puts the card reader's drivers back.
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
};

} // namespace varnel
