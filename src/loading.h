// Loading the file to edit, beside the key loop: the one front over the
// reading. It opens the file and makes the text at once from the file's
// start: all of a small file, the first lines of a large one, whose whole
// is then read beside the keys, on a thread of its own. It holds the one
// policy for keys meanwhile: a key acts at once on the lines there are
// unless what it does depends on bytes not read yet; then it waits for
// the rest, and every key and resize after it waits behind it, in order,
// but a quit in Normal mode, which needs no text, ends the editor at once.
// A frame those lines cannot fill waits too, and holds back no key. Once
// read, the whole file becomes the text; the keys and resizes that acted
// meanwhile act on it again, then those that waited act for the first
// time: the text, the screen and the trace are always those of the same
// keys typed after loading one version of the file, the one it ends up
// holding, however it changed while it loaded. Once it is in, loading is
// off the keys' path.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "editor.h"
#include "ending.h"
#include "key_journal.h"
#include "key_trace.h"
#include "keys.h"
#include "reading/reading.h"
#include "view.h"

// How much of a file its first lines are taken from: a screen of any size
// seldom shows more. A file no larger is simply loaded.
constexpr std::size_t first_lines_size = 256 * 1024;

// The most keys held for the rest: beyond them, keys stay in the terminal
// until it is in.
constexpr std::size_t most_keys_held = std::size_t{1} << 24;

// Where the rest of the file stands.
enum class Rest {
  none,     // the text is the whole file
  unread,   // to be read once the first frame is out
  reading,  // read beside the keys, on the reader's thread
  ready,    // read here already, where no thread could be had
};

// The reading of the rest beside the keys: the thread holds what it reads
// until it says on `done_fd` that it is done. A reading left unfinished
// leaves its lines here, for the process's end to take back at once.
struct RestReading {
  std::jthread thread;
  int done_fd = -1;
  Loaded loaded = no_lines(LoadFailure::none, 0);
  bool out_of_memory = false;
};

// Keys held for the rest, with every key and resize after them, and the
// mode the next key would meet behind them.
struct HeldKeys {
  Journal journal;
  bool insert_mode = false;
};

struct Load {
  OpenedFile file{.failure = LoadFailure::none, .fd = -1, .stamp = {}};
  ByteSource source{};
  std::uint64_t size = 0;  // as the file's start was read
  Rest rest = Rest::none;
  // The text's last line is only the start of its line in the file.
  bool last_is_partial = false;
  RestReading reading;
  // The screen's size when the keys began, what acted on the first lines
  // since, and what waits for the rest.
  ScreenSize first_size = {0, 0};
  Journal acted;
  HeldKeys held;
};

// Opens the file and makes the text from its start, for keys that begin
// on a screen of `size`; reading stops once `stop_fd` is readable. Gives
// why, with errno in `error` for a read that failed, where the file gives
// no text.
LoadFailure start_load(Load *load, Editor *editor, ScreenSize size, int stop_fd,
                       int *error);
// The same from any source of bytes: the file's, or a test's stand-in.
LoadFailure begin_load(Load *load, Editor *editor, const ByteSource &source,
                       ScreenSize size, int *error);
// Begins reading the rest, once the first frame is out, on a thread of
// its own; where none can be had, here and now.
void read_the_rest(Load *load);
// Readable once the rest is read beside the keys; -1 when it is not.
int rest_done_fd(const Load *load);
// Whether the rest is read, here, to be taken over at once.
bool rest_ready(const Load *load);
// Whether there is a rest that the text does not hold yet.
bool load_pending(const Load *load);

// Whether the key must wait for the rest: what it does, or where it
// leaves the cursor, depends on bytes the text does not hold yet.
bool key_waits(const Load *load, const Editor *editor, const View *view,
               int key);
// Whether drawing the view needs lines the text does not hold yet.
bool frame_waits(const Load *load, const Editor *editor, View *view);

// Keys while the rest is pending, in order: each acts at once and is
// noted, up to one that must wait; it and every key after it are held.
// Gives quit where a key quits, acting or held.
KeyOutcome keys_while_loading(Load *load, Editor *editor, View *view,
                              const int *keys, std::size_t count,
                              KeyTrace *trace);
// Whether keys are held, and whether more may be.
bool keys_held(const Load *load);
bool holds_more_keys(const Load *load);
// A resize while the rest is pending: behind held keys it is held too,
// and true; otherwise noted, to act again on the whole text, and false.
bool resize_waits(Load *load, ScreenSize size);
// Whether a resize is held: the view is not the terminal's size.
bool resize_held(const Load *load);

// The whole file becomes the text once read, waiting for it first; the
// keys that acted act on it again, then those held act. Gives the load's
// failure, with its errno, or how the held keys leave the editor; memory
// that ran out while reading is thrown as std::bad_alloc.
struct TakenOver {
  LoadFailure failure;
  int error;
  KeyOutcome outcome;
};
TakenOver take_the_rest(Load *load, Editor *editor, View *view,
                        KeyTrace *trace);

// Ends the load: a reading still going is left at once, its lines where
// they are, and the file closed.
void end_load(Load *load);

// How a run ends when its file gave no text, and the detail its message
// needs: the one place a load's failure becomes a way out. A reading
// stopped by a signal ends the run by the signal.
Outcome ending_of_load(LoadFailure failure, int error,
                       std::optional<int> signal);
