// The key trace, beside the key loop: every key that Insert mode types
// into the text, as its code and a newline, on standard error, unless
// that is the terminal the editor draws on, where it would garble the
// screen. It is buffered, so that a paste costs no write per key, and
// flushed whenever the editor waits. A trace whose reader is gone is
// written no more; editing goes on.
#pragma once

#include <cstdio>

#include "write_mark.h"

struct KeyTrace {
  std::FILE *stream;  // null: not written
  WriteMark *mark;    // around every call that may write
};

// A trace that is written nowhere.
constexpr KeyTrace no_trace{nullptr, nullptr};

// The trace on standard error, or nowhere when standard error is the
// screen's terminal.
KeyTrace open_key_trace(WriteMark *mark);
void trace_key(KeyTrace *trace, int key);
void flush_key_trace(KeyTrace *trace);
