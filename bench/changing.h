// How the editor meets files that other programs write while it loads
// them, keys that wait for the rest of a large file, and pastes into one
// long line: against vim where vim shows such a file, and against the
// same paste into a small file.
#pragma once

#include <filesystem>

#include "pty_program.h"

void changing_files(const Program &ours, const Program &peer,
                    const std::filesystem::path &dir, int rounds);
void waiting_keys(const Program &ours, const std::filesystem::path &dir,
                  int rounds);
void long_line_pastes(const Program &ours, const std::filesystem::path &dir,
                      int rounds);
