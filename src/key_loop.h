// The key loop, above the commands: waits, takes the keys that have come
// as one batch, dispatches them by the mode tables, draws the frame, and
// presents it once no key is left to take. It takes resizes itself,
// asking the terminal its size, and stops from outside: it leaves the
// screen, stops, and on continuing comes back and draws the whole frame.
// Keys typed meanwhile wait in the terminal and are all taken. While the
// file still loads, it hands every key to the loading front, which says
// which act and which wait for the rest (loading.h); a frame that waits
// for the rest is not shown, and the loop goes on taking keys, resizes,
// stops and ending signals meanwhile.
#pragma once

#include "editor.h"
#include "ending.h"
#include "events.h"
#include "key_trace.h"
#include "loading.h"
#include "presenter.h"
#include "signals.h"
#include "view.h"

// What the key loop works with, made by the program's start.
struct KeyLoop {
  Editor *editor;
  View *view;
  Presenter *presenter;
  EventSource *events;
  KeyTrace *trace;
  const EndingWatch *ending;
  Load *load;
};

// Runs until 'q' in Normal mode, an ending signal, the keyboard or the
// screen gone, or a load that fails. The first frame is drawn first.
Outcome run_key_loop(const KeyLoop &loop);
