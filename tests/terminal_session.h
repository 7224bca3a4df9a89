// Runs the built editor as a user meets it: in a pseudo terminal whose
// screen is kept by a real terminal emulator (libvterm), with keys encoded
// by that emulator, in a temporary directory holding the case's file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace session {

struct Options {
  // Content of "somecode.c"; no file at all when empty.
  std::optional<std::string> file;
  int rows = 12;
  int cols = 40;
  std::string term = "xterm-256color";
  std::vector<std::string> args;
  bool stdin_closed = false;     // standard input from /dev/null
  bool unprivileged = false;     // run as the user nobody
  bool file_unreadable = false;  // "somecode.c" with mode 0000
  bool file_is_directory = false;
  long long sparse_size = -1;   // "somecode.c" as a sparse file this big
  long long memory_limit = -1;  // address-space limit for the editor
};

struct Pos {
  int row;
  int col;
  bool operator==(const Pos &) const = default;
};

struct Session {
  pid_t pid = -1;
  int master = -1;
  VTerm *vt = nullptr;
  VTermScreen *screen = nullptr;
  std::string root;  // temporary directory; the editor runs in root/work
  int rows = 0;
  int cols = 0;
  // Bytes the editor had consumed when it first waited for a key, and the
  // bytes written to its terminal since.
  std::optional<unsigned long long> read_base;
  unsigned long long written = 0;
  std::optional<int> exit_status;
  std::string output;  // everything the editor wrote to its terminal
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
// Resizes the terminal, which signals the editor, then waits for it.
void resize(Session &s, int rows, int cols);
// Waits until the editor blocks for its next key, or ends.
void wait_idle(Session &s);
// Waits for the editor to end; nothing if it is still running then.
std::optional<int> wait_exit(Session &s, int timeout_ms = 10000);

std::string row(Session &s, int r);  // trailing blanks dropped
Pos cursor(Session &s);
std::string trace(const Session &s);       // the editor's standard error
std::string file_bytes(const Session &s);  // "somecode.c" as it is now
void finish(Session &s);                   // kills if needed, cleans up

// The keys of a notation, each as the terminal sends it (for the storm).
std::vector<std::string> encode(Session &s, const std::string &keys);

}  // namespace session
