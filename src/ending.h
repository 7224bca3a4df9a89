// How a run of the editor ends: the ways out, each of which the program's
// exit table gives a status and a message, and the detail a message needs.
#pragma once

#include <string>

enum class Ending {
  quit,
  cannot_open,  // missing, unreadable, or not a regular file
  too_large,    // more than a string can hold
  read_error,   // a read failed part-way
  input_lost,
  output_lost,
  out_of_memory,
  no_terminal,
  signalled,
};

struct Outcome {
  Ending ending = Ending::quit;
  std::string detail = {};  // said after the message, where there is one
  int signal = 0;           // the signal that ended a signalled run
};

// The end by an ending signal.
inline Outcome ended_by(int signal) {
  return {.ending = Ending::signalled, .signal = signal};
}
