// SIGTERM and SIGINT turned into something a main loop can wait for: a byte
// on a pipe, instead of the end of the process, so that a window program
// closes its window (and saves its state) as a close by the user does.
#pragma once

namespace qy::platform {

// Catches SIGTERM and SIGINT from now on for the whole process; the first
// call makes the pipe, later ones return the same descriptor. Each signal
// makes the returned descriptor readable (one byte per signal; when the pipe
// is full, the pending bytes already tell it). Returns -1 when the pipe cannot
// be made; the signals then keep their default action.
int TerminationSignalDescriptor();

// Reads the bytes that are waiting on the descriptor; returns how many
// signals they tell of.
int TakeTerminationSignals(int descriptor);

}  // namespace qy::platform
