// Loading the file to edit, beside the key loop: the one front over the
// reading. It opens the file and makes the text at once from the file's
// start: all of a small file, the first lines of a large one, whose whole
// is then read on a thread of its own while keys act on the lines there
// are. A key that may reach a line not read yet waits for the rest, and so
// does a frame those lines cannot fill. Once read, the whole file becomes
// the text, and the keys and resizes that came meanwhile act on it again:
// the text, the screen and the trace are always those of the same keys
// typed after loading one version of the file, the one it ends up
// holding, however it changed while it loaded. Once it is in, loading is
// off the keys' path.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "byte_source.h"
#include "editor.h"
#include "ending.h"
#include "file_source.h"
#include "key_journal.h"
#include "key_trace.h"
#include "keys.h"
#include "line_reader.h"
#include "view.h"

// How much of a file its first lines are taken from: a screen of any size
// seldom shows more. A file no larger is simply loaded.
constexpr std::size_t first_lines_size = 256 * 1024;

// Where the rest of the file stands.
enum class Rest {
  none,     // the text is the whole file
  unread,   // to be read once the first frame is out
  reading,  // on the reader's thread
  read,     // read on the main thread, where no thread could be had
};

struct Load {
  OpenedFile file{LoadFailure::none, -1, {}};
  ByteSource source{};
  std::uint64_t size = 0;  // as the file's start was read
  Rest rest = Rest::none;
  // The text's last line is only the start of its line in the file.
  bool last_is_partial = false;
  // What acted on the text while the rest was pending.
  Journal journal;
  // Readable once the reading of the rest is done; -1 until it begins.
  int done_fd = -1;
  // The reader's until it is done. A reading left unfinished leaves its
  // lines here, for the process's end to take back at once.
  Loaded loaded = no_lines(LoadFailure::none, 0);
  bool out_of_memory = false;
  std::jthread reader;
};

// Opens the file and makes the text from its start; reading stops once
// `stop_fd` is readable. Gives why, with errno in `error` for a read that
// failed, where the file gives no text.
LoadFailure start_load(Load *load, Editor *editor, int stop_fd, int *error);
// The same from any source of bytes: the file's, or a test's stand-in.
LoadFailure begin_load(Load *load, Editor *editor, const ByteSource &source,
                       int *error);
// Begins reading the rest, once the first frame is out, on a thread of
// its own; where none can be had, here and now. Gives whether the rest is
// read already, to be taken over at once.
bool read_the_rest(Load *load);
// Readable once the rest is read; -1 when nothing is being read.
int rest_done_fd(const Load *load);
// Whether there is a rest that the text does not hold yet.
bool load_pending(const Load *load);

// Whether the key must wait for the rest: it may reach a line the text
// does not hold yet, or more of its last line than it holds.
bool key_waits(const Load *load, const Editor *editor, int key);
// Whether drawing the view needs lines the text does not hold yet.
bool frame_waits(const Load *load, const Editor *editor, View *view);
// Acts on keys while the rest is pending, as handle_keys does but one at
// a time, each noted, up to a key that must wait for the rest. Gives how
// many acted, and whether one was a quit.
struct Acted {
  std::size_t count;
  KeyOutcome outcome;
};
Acted act_while_loading(Load *load, Editor *editor, View *view, const int *keys,
                        std::size_t count, KeyTrace *trace);
// A resize while the rest is pending, noted.
void note_resize(Load *load, ScreenSize size);

// The whole file becomes the text once read, waiting for it first, and
// the keys noted act on it again. Gives the load's failure, with its
// errno; memory that ran out while reading is thrown as std::bad_alloc.
LoadFailure take_the_rest(Load *load, Editor *editor, View *view, int *error);

// Ends the load: a reading still going is left at once, its lines where
// they are, and the file closed.
void end_load(Load *load);

// How a run ends when its file gave no text, and the detail its message
// needs: the one place a load's failure becomes a way out. A reading
// stopped by a signal ends the run by the signal.
Outcome ending_of_load(LoadFailure failure, int error,
                       std::optional<int> signal);
