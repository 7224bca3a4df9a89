// The signals the editor takes, beside the terminal: the ending signals
// (interrupt, terminate, hang-up, quit) are blocked and read from a
// descriptor, so that the editor meets them between blocks of work and
// restores the terminal on the way out as on every other; a resize is let
// in only while the key loop waits.
#pragma once

#include <signal.h>

#include <optional>

// Blocks the ending signals and gives a descriptor that is readable once
// one has come, or -1 with errno set.
int watch_signals();

// Blocks resizes, and gives the signal mask to wait with: the one in force
// with resizes let in, so that a resize always ends the wait.
sigset_t hold_resizes();

// The ending signal that has come, if one has; it is taken.
std::optional<int> ending_signal(int signal_fd);

// Ends the process by `signal`, as its default action does, so that whoever
// started the editor sees it killed by that signal. Returns only if the
// signal does not end the process.
void die_by(int signal);
