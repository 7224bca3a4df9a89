// The text while its file loads, beside the key loop. Once a large
// file's first lines are the text, the rest is read on a thread of its
// own, and keys act at once on the lines there are. A key that may need a
// line not read yet waits for the rest, which the main thread alone then
// hands over to the text; so does a frame that the lines there are cannot
// fill. Whatever is typed, at whatever moment, the text, the screen and
// the trace are those of the same keys typed after the load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

#include "editor.h"
#include "key_trace.h"
#include "keys.h"
#include "line_reader.h"
#include "view.h"

struct RestOfFile {
  bool pending = false;           // read, or being read, and not taken yet
  std::uint32_t first_count = 0;  // the lines the text began with
  // The last of them was only the start of its line.
  bool last_is_partial = false;
  int done_fd = -1;  // readable once the reading is done; -1 once taken
  // The loader's, until it is done.
  Loaded loaded = no_lines(LoadFailure::none, 0);
  bool out_of_memory = false;
  std::jthread loader;
};

// Starts reading the whole source, of about `size` bytes, whose first
// lines, `first`, the text holds already. Gives false, with errno set,
// where it cannot start.
bool start_loading_the_rest(RestOfFile *rest, ByteSource source,
                            std::uint64_t size, const Loaded &first);

// Whether a key may need a line the text does not hold yet, or more of
// its last line than it holds: in Insert mode, any key on its last line
// or past it, and where that line is partial, any key on the line before
// it too, which may step onto it or join it; in Normal mode a quit, whose
// end depends on whether the load succeeds.
bool needs_the_rest(const Editor *editor, const RestOfFile *rest, int key);
// Whether drawing the frame needs lines the text does not hold yet.
bool frame_needs_the_rest(const Editor *editor, View *view,
                          const RestOfFile *rest);

// Waits for the rest of the file and hands its lines over to the text.
// Gives the load's failure, if it failed, with the errno of a read that
// failed. Memory that ran out while loading is thrown as std::bad_alloc.
LoadFailure take_the_rest(RestOfFile *rest, Editor *editor, int *error);

// How a batch of keys went: a quit or not, and the load's failure where
// taking the rest over failed.
struct Dispatched {
  KeyOutcome outcome;
  LoadFailure failure;
  int error;
};

// Acts on keys as handle_keys does; while the rest of the file is
// pending, one key at a time, a key that may need it taking it over first.
Dispatched dispatch_keys(Editor *editor, View *view, RestOfFile *rest,
                         const int *keys, std::size_t count, KeyTrace *trace);
