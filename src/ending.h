// How a run of the editor ends: the ways out that the program's exit table
// gives a status and a message, and the detail a message needs.
#pragma once

#include <string>

#include "line_reader.h"

enum class Ending {
  quit,
  not_loaded,  // the file gave no lines: `failure` says why
  input_lost,
  output_lost,
  out_of_memory,
  no_terminal,
  signalled,
};

struct Outcome {
  Ending ending = Ending::quit;
  LoadFailure failure = LoadFailure::none;
  std::string detail = {};
  int signal = 0;
};

// The end by an ending signal.
inline Outcome ended_by(int signal) {
  return {Ending::signalled, LoadFailure::none, "", signal};
}
