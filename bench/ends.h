// How fast the editor ends while a large file loads: q at the first
// screen, against vis, and an ending signal in the middle of reading one
// very long line on a processor that a busy loop shares.
#pragma once

#include <filesystem>

#include "pty_program.h"

void ends(const Program &ours, const Program &peer,
          const std::filesystem::path &dir, int rounds);
