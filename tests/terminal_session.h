// Runs the built editor as a user meets it: in a pseudo terminal whose
// screen is kept by a real terminal emulator (libvterm), with keys encoded
// by that emulator, in a temporary directory holding the case's file.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "screen_pos.h"

struct VTerm;
struct VTermScreen;

namespace session {

// What "somecode.c" is.
enum class FileKind {
  regular,  // a file holding `file`, or no file when that is empty
  directory,
  named_pipe,
  socket,
  device_link,  // a symbolic link to /dev/zero
  // A symbolic link to /proc/self/pagemap: a "regular" file that says it is
  // empty and reads on for hundreds of gigabytes.
  endless_link,
  // A symbolic link to /proc/self/mem: a "regular" file whose first read
  // fails with EIO.
  failing_link,
  regular_link,  // a symbolic link to a regular file holding `file`
};

// The kind's name, for test names and failure messages.
const char *kind_name(FileKind kind);
inline void PrintTo(FileKind kind, std::ostream *out) {
  *out << kind_name(kind);
}

// Where one of the editor's standard descriptors goes.
enum class Stream {
  terminal,   // the terminal it runs in
  file,       // a file of the session's (standard error's: trace())
  pipe,       // a pipe whose other end is the session's (Session::trace_pipe)
  dead_pipe,  // a pipe whose reader is gone
  null,       // /dev/null
  closed,     // no descriptor at all
  // A terminal of its own, as a second window is (for the trace: what it
  // shows is read as from a pipe, Session::trace_pipe).
  other_terminal,
  // The terminal it runs in, opened again as /dev/tty, the controlling
  // terminal's name, and by its own name (/dev/pts/N).
  terminal_as_dev_tty,
  terminal_by_its_name,
};

// How the editor stands to its terminal.
enum class Seat {
  // It leads the terminal's session, in a group of its own with no parent
  // in the session: the kernel drops a stop sent to it.
  session_leader,
  // As a job-control shell runs a job: its own group, in the foreground,
  // under a parent of another group in the same session. A stop stops it.
  job,
  // The same, and the parent takes the terminal back when the job stops,
  // as a shell does, until fg() gives it back and continues the job: what
  // the terminal signals meanwhile (a resize) reaches the parent alone.
  job_of_a_shell,
  // The terminal is not its controlling terminal, so that its hanging up
  // sends no SIGHUP.
  detached,
};

struct Options {
  // Content of "somecode.c"; no file at all when empty.
  std::optional<std::string> file;
  FileKind kind = FileKind::regular;
  int rows = 12;
  int cols = 40;
  std::optional<std::string> term = "xterm-256color";  // unset when empty
  // That terminal's description without its carriage return (`cr`), which
  // the screen writer needs: the editor leaves such a terminal to curses.
  bool without_carriage_return = false;
  // Escape is told apart from a key sequence by a pause; keep it short.
  // Unset when empty, as on a user's machine.
  std::optional<std::string> escdelay = "10";
  // The keyboard: the terminal, /dev/null or closed.
  Stream input = Stream::terminal;
  // The screen: the terminal, a dead pipe (the keys still come from the
  // terminal) or closed.
  Stream output = Stream::terminal;
  // The trace: a file, a pipe, or the terminal where the screen is.
  Stream error = Stream::file;
  Seat seat = Seat::session_leader;
  std::string locale = "C.UTF-8";  // LC_ALL; the emulator speaks UTF-8
  std::vector<std::string> args;
  long long fd_limit = -1;  // the most descriptors the editor may hold
  // Run as the user nobody, from a copy of the editor that user can reach
  // wherever the checkout lies.
  bool unprivileged = false;
  bool file_unreadable = false;  // "somecode.c" with mode 0000
  long long sparse_size = -1;    // "somecode.c" as a sparse file this big
  long long memory_limit = -1;   // address-space limit for the editor
  // The terminal is resized to resized_rows x resized_cols as soon as the
  // editor is seen loading the file (holding it open); start() fails if it
  // is never seen so.
  bool resize_while_loading = false;
  int resized_rows = 0;
  int resized_cols = 0;
  bool wait_for_start = true;    // false: start() returns once it has run it
  bool resizes_blocked = false;  // started with SIGWINCH blocked
  bool hangup_ignored = false;   // started with SIGHUP ignored, as by nohup
  // Started with SIGTSTP ignored, as a shell without job control leaves it.
  bool stop_ignored = false;
  // Another program appends a line to "somecode.c" every 50 microseconds,
  // from before the editor starts until it ends, as a busy log's writer
  // does.
  bool appended_to = false;
  // What the terminal shows before the editor starts, as a shell leaves
  // it: its prompt and the command, say.
  std::string shown_before = "";
  // Started through a symbolic link of this name to the editor.
  std::string link_name = "";
  // "somecode.c" on a slow disk: reads past this offset come a few
  // kilobytes at a time, each after a pause, until open_disk() or
  // fail_disk() (-1: a disk as fast as it is).
  long long slow_from = -1;
};

struct Session {
  pid_t pid = -1;  // the editor's
  // The process the session waits for: the editor, or the parent it runs
  // under as a job.
  pid_t waited = -1;
  int master = -1;
  VTerm *vt = nullptr;
  VTermScreen *screen = nullptr;
  std::string root;  // temporary directory; the editor runs in root/work
  int rows = 0;
  int cols = 0;
  // The terminal's own side, held open to ask how many of the bytes
  // written to it wait unread in its input queue.
  int slave = -1;
  // What the editor's main thread had read and written when it first
  // waited for a key, with the trace and the output read from its terminal
  // then, and the bytes written to its terminal since.
  std::optional<unsigned long long> read_base;
  unsigned long long write_base = 0;
  unsigned long long trace_base = 0;
  std::size_t output_base = 0;
  unsigned long long written = 0;
  // How it ended: its exit status, or 128 plus the signal that killed it,
  // and that signal (0 when it exited).
  std::optional<int> exit_status;
  int killed_by = 0;
  std::string output;   // everything the editor wrote to its terminal
  termios settings{};   // the terminal's settings before the editor ran
  int trace_pipe = -1;  // the reading end, with stderr_to_pipe
  bool trace_in_pipe = false;
  unsigned long long trace_taken = 0;  // bytes a test read from that pipe
};

// Starts the editor and waits until it waits for its first key (or ends).
Session start(const Options &options);
// Types keys in the notation: plain characters, and <Up> <Down> <Left>
// <Right> <Home> <End> <Del> <BS> <Enter> <KPEnter> <Esc> <Tab> <lt>
// <F1>..<F9> <C-x> <0xE9>.
// Each key is sent on its own, and the editor is given time to take it.
void type(Session &s, const std::string &keys);
// Sends raw bytes as they stand, then waits for the editor.
void send_bytes(Session &s, const std::string &bytes);
// Sends raw bytes and returns at once.
void send_now(Session &s, const std::string &bytes);
// Resizes the terminal, which signals the editor, then waits for it.
void resize(Session &s, int rows, int cols);
// Waits until the editor blocks for its next key, or ends.
void wait_idle(Session &s);
// Waits until the editor's main thread has read `bytes` of those typed
// since it first waited for a key; throws if it never does.
void wait_until_read(Session &s, unsigned long long bytes);
// Sends a signal to the editor and waits for it to end.
std::optional<int> kill_with(Session &s, int signal);
// Whether screen row r shows `text` within the time, without waiting for
// the editor to become idle.
bool row_shows_within(Session &s, int r, const std::string &text,
                      int timeout_ms);
// Whether the terminal's output, from byte `from` on, comes to hold
// `bytes` within the time: what the terminal echoes of keys typed in the
// shell's modes, say.
bool output_shows_within(Session &s, std::size_t from, const std::string &bytes,
                         int timeout_ms);
// Reads what the trace pipe holds, up to `size` bytes, counting them as
// taken; waits up to ten seconds for the first.
std::string take_trace(Session &s, std::size_t size);
// Whether the editor runs under a wrapper such as valgrind (EDITOR_WRAPPER).
bool wrapped();
// Writes bytes to the editor's terminal from a thread of its own, as much
// as the terminal takes at a time, until all are written or the thread is
// asked to stop (as it is when it is destroyed): a terminal that nobody
// reads any more would block a plain write for good.
std::jthread feed(Session &s, std::string bytes);
// Resizes the terminal, which signals the editor, and returns at once,
// without reading what the editor draws.
void resize_now(Session &s, int rows, int cols);
// Whether the editor is asleep in a write to descriptor `fd` (its screen
// is 1, its trace 2), which something that reads nothing holds up.
bool blocked_in_write(const Session &s, int fd);
// Waits until the editor is blocked in a write to `fd`, for `timeout_ms`
// at most, reading what it draws only if `fd` is not the screen; gives
// whether it came to that.
bool becomes_blocked_in_write(Session &s, int fd, int timeout_ms);
// Waits until the editor is idle or blocked in a write to `fd`, for
// `timeout_ms` at most, without reading what it draws; gives whether it
// is blocked in that write.
bool settles_blocked_in_write(Session &s, int fd, int timeout_ms);
// Waits for the editor to end without reading what it draws, so that a
// write of its that is held up stays so; nothing if it runs on.
std::optional<int> wait_exit_unread(Session &s, int timeout_ms);
// Whether the editor still reads the file beside its key loop: it runs
// threads besides its main one and the guard that watches it.
bool still_loading(const Session &s);
// Waits until the editor is seen loading the file (holding it open);
// throws if it ends or is never seen so.
void wait_until_loading(Session &s);
// Waits until the editor has taken the whole file over (it no longer holds
// it open) and then blocks for its next key, or ends.
void wait_loaded(Session &s);
// Waits until the editor is stopped, for `timeout_ms` at most; gives
// whether it came to that.
bool becomes_stopped(Session &s, int timeout_ms);
// Of Seat::job_of_a_shell: waits until the parent holds the terminal of
// the stopped job; fg() gives it back to the job and continues it.
void wait_until_the_shell_holds_the_terminal(Session &s);
void fg(Session &s);
// The slow disk of Options::slow_from gives the rest of the file at full
// speed from now on, or fails every read of it with EIO.
void open_disk(Session &s);
void fail_disk(Session &s);
// Closes the terminal's master side, as a terminal window that is shut.
void hang_up(Session &s);
// Whether the terminal's settings are again what they were before start.
bool settings_restored(const Session &s);
// Waits for the editor to end; nothing if it is still running then.
std::optional<int> wait_exit(Session &s, int timeout_ms = 10000);

std::string row(Session &s, int r);  // trailing blanks dropped
Pos cursor(Session &s);
std::string trace(const Session &s);  // the editor's standard error
// A file of the running editor's /proc directory, such as "maps".
std::string proc_file(const Session &s, const std::string &name);
// How many writes the editor's main thread, which draws, has made so far.
unsigned long long writes_made(const Session &s);
std::string file_bytes(const Session &s);  // "somecode.c" as it is now
void finish(Session &s);                   // kills if needed, cleans up

// The keys of a notation, each as the terminal sends it (for the storm).
std::vector<std::string> encode(Session &s, const std::string &keys);

}  // namespace session
