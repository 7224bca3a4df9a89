// Test support: the editor in a pseudo terminal; see terminal_session.h.
//
// Waiting is by observation, not by sleeping: the editor is idle when it is
// asleep waiting for a key, has read every byte written to its terminal,
// and all it drew has arrived. Bytes pass through a pseudo terminal a
// moment after they are written, either way, so counts tell those. The
// bytes its main thread has read must have grown by those written to it,
// bytes still on their way included. The terminal's input queue must be
// empty too: the count of bytes read also grows by reads of other files
// (an instrumenting tool's, say), and the queue says what the terminal
// alone still holds. And the bytes read from the terminal must have grown
// by those its main thread wrote, less the trace's.
#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "key_notation.h"

namespace session {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string editor_binary() {
  const char *path = std::getenv("EDITOR_BINARY");
  if (path == nullptr) throw std::runtime_error("EDITOR_BINARY is not set");
  return path;
}

// Optional command words put before the editor, such as a valgrind run.
std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  const char *wrapper = std::getenv("EDITOR_WRAPPER");
  if (wrapper == nullptr) return words;
  std::istringstream in(wrapper);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The xterm-256color entry without its REP capability. The libvterm of this
// Debian release repeats wrongly when a repeat ends at the right margin (the
// screen scrolls), so curses is kept from using it; everything else of the
// terminal type stays as it is, but what `also_dropped` takes out.
struct TerminfoDir {
  std::string path;
  explicit TerminfoDir(const std::string &also_dropped = "") {
    char pattern[] = "/tmp/editor-terminfo-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    chmod(path.c_str(), 0755);
    std::string drop = "s/rep=[^,]*,//";
    if (!also_dropped.empty()) drop += "; s/\\b" + also_dropped + "=[^,]*,//";
    std::string command = "infocmp -x xterm-256color | sed -e '" + drop +
                          "' > " + path + "/entry && tic -x -o " + path + " " +
                          path + "/entry";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("cannot build the terminfo entry");
  }
  ~TerminfoDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

const std::string &terminfo_without_rep() {
  static const TerminfoDir dir;
  return dir.path;
}

const std::string &terminfo_without_cr() {
  static const TerminfoDir dir("cr");
  return dir.path;
}

int wait_scale() { return wrapper_words().empty() ? 1 : 10; }

// A file of /proc may fail to be read (ESRCH) while its process execs or
// ends, and the C++ library then throws: that reads as nothing.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::ios_base::failure &) {
    return "";
  }
}

void write_file(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void make_special_file(const fs::path &path, FileKind kind) {
  switch (kind) {
    case FileKind::directory:
      fs::create_directory(path);
      break;
    case FileKind::named_pipe:
      if (mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("mkfifo failed");
      break;
    case FileKind::socket: {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      bool bound =
          bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
      close(fd);
      if (!bound) throw std::runtime_error("cannot bind a socket");
      break;
    }
    case FileKind::device_link:
      fs::create_symlink("/dev/zero", path);
      break;
    case FileKind::endless_link:
      fs::create_symlink("/proc/self/pagemap", path);
      break;
    case FileKind::failing_link:
      fs::create_symlink("/proc/self/mem", path);
      break;
    case FileKind::regular:
    case FileKind::regular_link:
      break;
  }
}

void prepare_directory(Session &s, const Options &o) {
  char pattern[] = "/tmp/editor-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  s.root = pattern;
  fs::path work = fs::path(s.root) / "work";
  fs::create_directory(work);
  if (!o.link_name.empty())
    fs::create_symlink(fs::absolute(editor_binary()),
                       fs::path(s.root) / o.link_name);
  fs::path file = work / "somecode.c";
  if (o.kind == FileKind::regular_link) {
    write_file(work / "real.c", o.file.value_or(""));
    fs::create_symlink("real.c", file);
  } else if (o.kind != FileKind::regular) {
    make_special_file(file, o.kind);
  } else if (o.sparse_size >= 0) {
    write_file(file, "");
    fs::resize_file(file, static_cast<std::uintmax_t>(o.sparse_size));
  } else if (o.file) {
    write_file(file, *o.file);
  }
  if (o.file_unreadable) chmod(file.c_str(), 0);
  if (o.unprivileged) {
    fs::copy_file(editor_binary(), fs::path(s.root) / "editor");
    chmod((fs::path(s.root) / "editor").c_str(), 0755);
  }
  // The unprivileged user must reach the directory, just not the file.
  chmod(s.root.c_str(), 0755);
  chmod(work.c_str(), 0755);
}

// The wrapper's words with the files they name (valgrind's suppressions)
// copied where the user nobody can read them: the checkout may lie in a
// directory only its owner may enter.
std::vector<std::string> reachable_by_anyone(
    const Session &s, const std::vector<std::string> &words) {
  const std::string option = "--suppressions=";
  std::vector<std::string> out;
  for (const std::string &word : words) {
    if (word.compare(0, option.size(), option) != 0) {
      out.push_back(word);
      continue;
    }
    fs::path copy =
        fs::path(s.root) / fs::path(word.substr(option.size())).filename();
    fs::copy_file(word.substr(option.size()), copy,
                  fs::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0644);
    out.push_back(option + copy.string());
  }
  return out;
}

// The slow disk, preloaded into the editor: a library beside it. The
// sanitizers would refuse a library loaded before their own.
void put_on_a_slow_disk(const Session &s, const Options &o) {
  fs::path disk = fs::path(editor_binary()).parent_path() / "libslow_disk.so";
  setenv("LD_PRELOAD", disk.c_str(), 1);
  setenv("SLOW_DISK_FILE", (fs::path(s.root) / "work/somecode.c").c_str(), 1);
  setenv("SLOW_DISK_FROM", std::to_string(o.slow_from).c_str(), 1);
  setenv("SLOW_DISK_GATE", (fs::path(s.root) / "disk-gate").c_str(), 1);
  const char *asan = std::getenv("ASAN_OPTIONS");
  std::string options = asan != nullptr ? std::string(asan) + ":" : "";
  setenv("ASAN_OPTIONS", (options + "verify_asan_link_order=0").c_str(), 1);
}

void set_or_unset(const char *name, const std::optional<std::string> &value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// The editor's command line: the wrapper's words, the editor, its
// arguments.
std::vector<std::string> command_for(const Session &s, const Options &o) {
  std::vector<std::string> words = wrapper_words();
  if (o.unprivileged) words = reachable_by_anyone(s, words);
  if (o.unprivileged)
    words.push_back((fs::path(s.root) / "editor").string());
  else if (!o.link_name.empty())
    words.push_back((fs::path(s.root) / o.link_name).string());
  else
    words.push_back(editor_binary());
  for (const std::string &a : o.args) words.push_back(a);
  return words;
}

// Points descriptor `fd` where the option says; `pipe_end` is the writing
// end of the session's pipe. A closed one is closed once the others are
// set.
void set_stream(int fd, Stream stream, const std::string &file, int pipe_end) {
  int to = -1;
  switch (stream) {
    case Stream::terminal:
    case Stream::closed:
      return;
    case Stream::file:
      to = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Stream::pipe:
    case Stream::dead_pipe:
    case Stream::other_terminal:
      dup2(pipe_end, fd);
      return;
    case Stream::null:
      to = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      break;
    case Stream::terminal_as_dev_tty:
      to = open("/dev/tty", fd == 0 ? O_RDONLY : O_WRONLY);
      break;
    case Stream::terminal_by_its_name:
      // Still the terminal that forkpty gave it.
      to = open(ttyname(fd), fd == 0 ? O_RDONLY : O_WRONLY);
      break;
  }
  dup2(to, fd);
  close(to);
}

// Ends this process as the editor ended: with its status, or killed by
// the same signal.
[[noreturn]] void end_as(int status) {
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), signal);
    _exit(128 + signal);
  }
  _exit(WEXITSTATUS(status));
}

// As a job-control shell runs a job: the editor gets a group of its own,
// which is made the terminal's foreground before it starts, and this
// process waits for it, through its stops, and ends as it ends. The
// editor's process number goes to `pid_end`. Returns in the editor.
// The parent of a job stopped takes the terminal, as a shell does, and
// gives it back, continuing the job, on SIGUSR1 (fg).
void hold_the_terminal_while_stopped(pid_t job) {
  tcsetpgrp(STDIN_FILENO, getpgrp());
  sigset_t fg;
  sigemptyset(&fg);
  sigaddset(&fg, SIGUSR1);
  int signal = 0;
  sigwait(&fg, &signal);
  tcsetpgrp(STDIN_FILENO, job);
  kill(-job, SIGCONT);
}

void run_as_a_job(int pid_end, bool like_a_shell) {
  // A parent in the background of its session may set its foreground.
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTTOU);
  sigaddset(&held, SIGUSR1);
  if (like_a_shell) sigprocmask(SIG_BLOCK, &held, nullptr);
  int go[2];
  if (pipe(go) != 0) _exit(126);
  pid_t job = fork();
  if (job < 0) _exit(126);
  if (job == 0) {
    setpgid(0, 0);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
    close(go[1]);
    char ready = 0;
    while (read(go[0], &ready, 1) < 0 && errno == EINTR) {
    }
    close(go[0]);
    return;
  }
  setpgid(job, job);
  tcsetpgrp(STDIN_FILENO, job);
  ssize_t sent = write(pid_end, &job, sizeof job);
  static_cast<void>(sent);
  close(go[1]);
  int status = 0;
  while (waitpid(job, &status, WUNTRACED) != job || WIFSTOPPED(status)) {
    if (like_a_shell && WIFSTOPPED(status))
      hold_the_terminal_while_stopped(job);
  }
  end_as(status);
}

// A writer that appends a line to the file every 50 microseconds, from
// now until the process that starts it (the editor, once it has started)
// ends.
void append_as_a_busy_log(const char *file) {
  const pid_t editor = getpid();
  if (fork() != 0) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != editor) _exit(0);
  int fd = open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
  const char line[] = "a line a busy log appends, again and again\n";
  const timespec gap{0, 50'000};
  while (fd >= 0 && write(fd, line, sizeof line - 1) > 0)
    nanosleep(&gap, nullptr);
  _exit(0);
}

[[noreturn]] void run_child(const Session &s, const Options &o,
                            const std::string &terminfo_dir,
                            const std::vector<std::string> &command,
                            const int pipe_ends[2], int pid_end) {
  if (o.seat == Seat::job || o.seat == Seat::job_of_a_shell)
    run_as_a_job(pid_end, o.seat == Seat::job_of_a_shell);
  fs::path work = fs::path(s.root) / "work";
  std::string err = (fs::path(s.root) / "stderr").string();
  set_stream(0, o.input, err, pipe_ends[1]);
  set_stream(1, o.output, err, pipe_ends[1]);
  set_stream(2, o.error, err, pipe_ends[1]);
  // Only the three standard descriptors go to the editor.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (o.input == Stream::closed) close(0);
  if (o.output == Stream::closed) close(1);
  if (chdir(work.c_str()) != 0) _exit(126);
  set_or_unset("TERM", o.term);
  if (o.term == "xterm-256color") setenv("TERMINFO", terminfo_dir.c_str(), 1);
  set_or_unset("ESCDELAY", o.escdelay);
  setenv("LC_ALL", o.locale.c_str(), 1);
  unsetenv("LINES");
  unsetenv("COLUMNS");
  if (o.slow_from >= 0) put_on_a_slow_disk(s, o);
  if (o.appended_to) append_as_a_busy_log("somecode.c");
  if (o.memory_limit > 0) {
    rlimit limit{static_cast<rlim_t>(o.memory_limit),
                 static_cast<rlim_t>(o.memory_limit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (o.fd_limit > 0) {
    rlimit limit{static_cast<rlim_t>(o.fd_limit),
                 static_cast<rlim_t>(o.fd_limit)};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (o.unprivileged && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
  if (o.seat == Seat::detached) {
    // Giving it up signals the session's foreground, which is this.
    std::signal(SIGHUP, SIG_IGN);
    ioctl(0, TIOCNOTTY);
    std::signal(SIGHUP, SIG_DFL);
  }
  if (o.hangup_ignored) std::signal(SIGHUP, SIG_IGN);
  if (o.stop_ignored) std::signal(SIGTSTP, SIG_IGN);
  if (o.resizes_blocked) {
    sigset_t resize;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(SIG_BLOCK, &resize, nullptr);
  }
  std::vector<std::string> words = command;
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Feeds the editor's bytes into the emulator. Entering the alternate
// screen clears it first, as xterm and tmux do; libvterm would show what
// the alternate screen held when it was left.
void show(Session &s, const char *bytes, std::size_t count) {
  const std::string_view enter = "\x1b[?1049h";
  std::string_view rest(bytes, count);
  for (std::size_t at; (at = rest.find(enter)) != std::string_view::npos;) {
    vterm_input_write(s.vt, rest.data(), at + enter.size());
    vterm_input_write(s.vt, "\x1b[2J", 4);
    rest.remove_prefix(at + enter.size());
  }
  vterm_input_write(s.vt, rest.data(), rest.size());
}

// Feeds what the editor wrote into the emulator.
bool drain(Session &s, int timeout_ms) {
  pollfd pfd{s.master, POLLIN, 0};
  bool got = false;
  while (poll(&pfd, 1, got ? 0 : timeout_ms) > 0) {
    char buffer[65536];
    ssize_t n = read(s.master, buffer, sizeof buffer);
    if (n <= 0) break;
    got = true;
    s.output.append(buffer, static_cast<std::size_t>(n));
    show(s, buffer, static_cast<std::size_t>(n));
  }
  return got;
}

void reap(Session &s) {
  if (s.exit_status) return;
  int status = 0;
  if (waitpid(s.waited, &status, WNOHANG) == s.waited) {
    s.exit_status =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    s.killed_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
}

struct ProcState {
  bool reading_terminal = false;         // asleep, waiting for the next key
  unsigned long long bytes_read = 0;     // by the main thread
  unsigned long long bytes_written = 0;  // by the main thread
  unsigned long long writes = 0;         // write calls of the main thread
};

// Whether a wait of poll's kind, on the `count` descriptors at `fds` in
// the process's memory, watches the terminal (descriptor 0) for input:
// while the keys it holds fill all the room it gives them, the editor
// waits on other descriptors alone, and is not waiting for the next key.
// A set that cannot be read counts as watching it.
bool polls_the_terminal(pid_t pid, unsigned long long fds,
                        unsigned long long count) {
  if (count == 0 || count > 64) return count > 0;
  std::vector<pollfd> watched(static_cast<std::size_t>(count));
  int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(),
                 O_RDONLY | O_CLOEXEC);
  if (mem < 0) return true;
  const auto size = static_cast<ssize_t>(sizeof(pollfd) * watched.size());
  bool read_whole = pread(mem, watched.data(), static_cast<std::size_t>(size),
                          static_cast<off_t>(fds)) == size;
  close(mem);
  if (!read_whole) return true;
  for (const pollfd &fd : watched)
    if (fd.fd == 0 && (fd.events & POLLIN) != 0) return true;
  return false;
}

// Whether a process's system call (as /proc/PID/syscall gives it: the
// number, then the arguments) is a wait with no time-out for the next
// key: any of the ways to wait for input that watches the terminal, or a
// read of the terminal itself. The editor's waits for the rest of an
// escape sequence have a time-out, and do not count.
bool waits_without_end(pid_t pid, const std::string &syscall) {
  std::istringstream in(syscall);
  long number = -1;
  in >> number;
  std::vector<unsigned long long> args;
  for (std::string arg; args.size() < 6 && in >> arg;)
    args.push_back(std::stoull(arg, nullptr, 16));
  if (args.size() < 6) return false;
  const auto none = static_cast<unsigned long long>(-1);
  const auto endless_ms = [&](std::size_t i) {
    return args[i] == none || args[i] == 0xffffffffULL;
  };
  // Some of these calls exist only on some machines: poll, select and
  // epoll_wait are not on every architecture's list.
  switch (number) {
    case SYS_read:  // of the terminal
      return args[0] == 0;
#ifdef SYS_poll
    case SYS_poll:  // a time-out of -1 ms
      return endless_ms(2) && polls_the_terminal(pid, args[0], args[1]);
#endif
    case SYS_ppoll:  // no time-out
      return args[2] == 0 && polls_the_terminal(pid, args[0], args[1]);
#ifdef SYS_select
    case SYS_select:
#endif
    case SYS_pselect6:
      return args[4] == 0;
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_epoll_pwait:
      return endless_ms(3);
    default:
      return false;
  }
}

ProcState proc_state(pid_t pid) {
  ProcState st;
  std::string base = "/proc/" + std::to_string(pid);
  std::string stat = read_file(base + "/stat");
  std::size_t paren = stat.rfind(')');
  bool asleep = paren != std::string::npos && paren + 2 < stat.size() &&
                stat[paren + 2] == 'S';
  const std::string syscall = read_file(base + "/syscall");
  st.reading_terminal = asleep && waits_without_end(pid, syscall);
  // The main thread's own count: the loading threads read the file.
  std::istringstream io(
      read_file(base + "/task/" + std::to_string(pid) + "/io"));
  for (std::string key; io >> key;) {
    if (key == "rchar:") io >> st.bytes_read;
    if (key == "wchar:") io >> st.bytes_written;
    if (key == "syscw:") io >> st.writes;
  }
  return st;
}

// The bytes of the trace so far: the file standard error goes to, or what
// waits in its pipe (nothing when it is the terminal, where none is
// written).
unsigned long long trace_size(const Session &s) {
  if (s.trace_in_pipe) {
    int queued = 0;
    return s.trace_taken +
           (s.trace_pipe >= 0 && ioctl(s.trace_pipe, FIONREAD, &queued) == 0
                ? static_cast<unsigned long long>(queued)
                : 0);
  }
  std::error_code missing;
  auto size = fs::file_size(fs::path(s.root) / "stderr", missing);
  return missing ? 0 : size;
}

// Whether every byte the editor has drawn since it first waited has come.
bool all_drawn_arrived(const Session &s, const ProcState &st) {
  if (!s.read_base) return true;
  auto drawn = static_cast<long long>(st.bytes_written - s.write_base) -
               static_cast<long long>(trace_size(s) - s.trace_base);
  return static_cast<long long>(s.output.size() - s.output_base) >= drawn;
}

// Bytes written to the editor's terminal that it has not read yet.
int unread_input(const Session &s) {
  int queued = 0;
  if (ioctl(s.slave, FIONREAD, &queued) != 0)
    throw std::runtime_error("cannot ask the terminal for its input queue");
  return queued;
}

// Writes bytes to the editor's terminal, counting them as written.
void write_all(Session &s, const std::string &bytes) {
  if (write(s.master, bytes.data(), bytes.size()) !=
      static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to the terminal failed");
  s.written += bytes.size();
}

// The bytes of one key: a raw byte as it stands, any other key as the
// emulator encodes it.
std::string key_bytes(Session &s, const std::string &name) {
  NotedKey key = noted_key(name);
  if (key.raw_byte >= 0) return std::string(1, static_cast<char>(key.raw_byte));
  if (key.emulator_key != 0)
    vterm_keyboard_key(s.vt, static_cast<VTermKey>(key.emulator_key),
                       VTERM_MOD_NONE);
  else
    vterm_keyboard_unichar(s.vt, key.character,
                           key.control ? VTERM_MOD_CTRL : VTERM_MOD_NONE);
  std::string bytes;
  char buffer[64];
  while (std::size_t n = vterm_output_read(s.vt, buffer, sizeof buffer))
    bytes.append(buffer, n);
  return bytes;
}

std::string utf8(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// What a new pseudo terminal is set to, as the editor's was before it ran
// (reading the editor's own could race with its start).
termios fresh_terminal_settings() {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  termios settings{};
  tcgetattr(slave, &settings);
  close(slave);
  close(master);
  return settings;
}

// Gives the terminal a new size, which signals the editor.
void set_size(Session &s, int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  vterm_set_size(s.vt, rows, cols);
  s.rows = rows;
  s.cols = cols;
  ioctl(s.master, TIOCSWINSZ, &size);
}

}  // namespace

const char *kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::regular:
      return "regular_file";
    case FileKind::directory:
      return "directory";
    case FileKind::named_pipe:
      return "named_pipe";
    case FileKind::socket:
      return "socket";
    case FileKind::device_link:
      return "link_to_a_device";
    case FileKind::endless_link:
      return "link_to_an_endless_file";
    case FileKind::failing_link:
      return "link_to_a_file_that_fails";
    case FileKind::regular_link:
      return "link_to_a_regular_file";
  }
  return "unknown";
}

namespace {

// Whether the editor holds "somecode.c" open: it does while it loads it.
bool holds_the_file(const Session &s) {
  std::error_code error;
  fs::path file = fs::path(s.root) / "work" / "somecode.c";
  fs::path fds = "/proc/" + std::to_string(s.pid) + "/fd";
  for (const auto &fd : fs::directory_iterator(fds, error)) {
    fs::path target = fs::read_symlink(fd.path(), error);
    if (!error && target == file) return true;
  }
  return false;
}

}  // namespace

namespace {

// The gate is written whole under another name, then put in place.
void set_disk_gate(Session &s, const std::string &word) {
  fs::path gate = fs::path(s.root) / "disk-gate";
  fs::path written = gate.string() + ".new";
  std::ofstream(written) << word << "\n";
  fs::rename(written, gate);
}

}  // namespace

void open_disk(Session &s) { set_disk_gate(s, "open"); }
void fail_disk(Session &s) { set_disk_gate(s, "fail"); }

bool still_loading(const Session &s) {
  constexpr long main_and_guard = 2;
  std::error_code error;
  fs::directory_iterator tasks("/proc/" + std::to_string(s.pid) + "/task",
                               error);
  return !error &&
         std::distance(tasks, fs::directory_iterator{}) > main_and_guard;
}

void wait_until_loading(Session &s) {
  auto deadline = Clock::now() + std::chrono::seconds(10 * wait_scale());
  while (!holds_the_file(s)) {
    reap(s);
    if (s.exit_status || Clock::now() >= deadline)
      throw std::runtime_error("the editor was never seen loading the file");
    std::this_thread::yield();
  }
}

void wait_loaded(Session &s) {
  auto deadline = Clock::now() + std::chrono::seconds(10 * wait_scale());
  while (holds_the_file(s)) {
    drain(s, 1);
    reap(s);
    if (s.exit_status) return;
    if (Clock::now() >= deadline)
      throw std::runtime_error("the editor never took the whole file over");
  }
  wait_idle(s);
}

namespace {

// The emulator that keeps the terminal's screen, showing what the shell
// left there.
void start_emulator(Session &s, const Options &options) {
  s.vt = vterm_new(options.rows, options.cols);
  vterm_set_utf8(s.vt, 1);
  s.screen = vterm_obtain_screen(s.vt);
  // The alternate screen, as a terminal keeps it beside the shell's.
  vterm_screen_enable_altscreen(s.screen, 1);
  vterm_screen_reset(s.screen, 1);
  vterm_input_write(s.vt, options.shown_before.data(),
                    options.shown_before.size());
}

void start_in(Session &s, const Options &options) {
  s.rows = options.rows;
  s.cols = options.cols;
  prepare_directory(s, options);
  std::string terminfo = options.without_carriage_return
                             ? terminfo_without_cr()
                             : terminfo_without_rep();
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  std::vector<std::string> command = command_for(s, options);
  int pipe_ends[2] = {-1, -1};
  if (options.error == Stream::other_terminal) {
    // Raw, so that the trace reads back as it was written.
    if (openpty(&pipe_ends[0], &pipe_ends[1], nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    termios raw_mode{};
    tcgetattr(pipe_ends[1], &raw_mode);
    cfmakeraw(&raw_mode);
    tcsetattr(pipe_ends[1], TCSANOW, &raw_mode);
  } else if (pipe(pipe_ends) != 0) {
    throw std::runtime_error("pipe failed");
  }
  int pid_ends[2] = {-1, -1};
  if (pipe(pid_ends) != 0) throw std::runtime_error("pipe failed");
  s.waited = forkpty(&s.master, nullptr, nullptr, &size);
  if (s.waited < 0) throw std::runtime_error("forkpty failed");
  if (s.waited == 0)
    run_child(s, options, terminfo, command, pipe_ends, pid_ends[1]);
  s.pid = s.waited;
  close(pid_ends[1]);
  if ((options.seat == Seat::job || options.seat == Seat::job_of_a_shell) &&
      read(pid_ends[0], &s.pid, sizeof s.pid) != sizeof s.pid)
    throw std::runtime_error("the job's parent gave no process number");
  close(pid_ends[0]);
  s.slave = open(ptsname(s.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s.slave < 0) throw std::runtime_error("cannot open the terminal's side");
  close(pipe_ends[1]);
  s.trace_in_pipe =
      options.error == Stream::pipe || options.error == Stream::other_terminal;
  if (s.trace_in_pipe)
    s.trace_pipe = pipe_ends[0];
  else
    close(pipe_ends[0]);
  s.settings = fresh_terminal_settings();
  start_emulator(s, options);
  if (options.resize_while_loading) {
    wait_until_loading(s);
    set_size(s, options.resized_rows, options.resized_cols);
  }
  if (!options.wait_for_start) return;
  wait_idle(s);
  if (s.exit_status) return;
  ProcState st = proc_state(s.pid);
  s.read_base = st.bytes_read;
  s.write_base = st.bytes_written;
  s.trace_base = trace_size(s);
  s.output_base = s.output.size();
}

}  // namespace

// A start that fails leaves nothing behind: no process, no folder.
Session start(const Options &options) {
  Session s;
  try {
    start_in(s, options);
  } catch (...) {
    finish(s);
    throw;
  }
  return s;
}

namespace {

// What kept the editor from being idle, for a failure to say.
std::string not_idle_because(const Session &s) {
  ProcState st = proc_state(s.pid);
  std::ostringstream why;
  why << "the editor did not become idle: ";
  if (!st.reading_terminal) why << "it is not waiting for a key; ";
  if (s.read_base)
    why << "its main thread read " << st.bytes_read - *s.read_base << " of the "
        << s.written << " bytes typed; ";
  why << unread_input(s) << " bytes wait unread in the terminal";
  if (!all_drawn_arrived(s, st)) why << "; what it drew has not all come";
  return why.str();
}

}  // namespace

// Watches the editor until `settled` holds at two looks in a row, then
// reads what it wrote before it slept; an editor that ended has settled.
// False when the time ran out.
bool settles(Session &s,
             const std::function<bool(const ProcState &)> &settled) {
  auto deadline = Clock::now() + std::chrono::seconds(10 * wait_scale());
  int calm = 0;
  while (Clock::now() < deadline) {
    drain(s, 2);
    reap(s);
    if (!s.exit_status) calm = settled(proc_state(s.pid)) ? calm + 1 : 0;
    if (s.exit_status || calm >= 2) {
      drain(s, 0);
      return true;
    }
  }
  return false;
}

void wait_idle(Session &s) {
  bool idle = settles(s, [&s](const ProcState &st) {
    bool all_read = !s.read_base || st.bytes_read >= *s.read_base + s.written;
    return st.reading_terminal && all_read && unread_input(s) == 0 &&
           all_drawn_arrived(s, st);
  });
  if (!idle) throw std::runtime_error(not_idle_because(s));
}

void wait_until_read(Session &s, unsigned long long bytes) {
  auto deadline = Clock::now() + std::chrono::seconds(10 * wait_scale());
  while (Clock::now() < deadline) {
    drain(s, 1);
    reap(s);
    if (s.exit_status) return;
    if (proc_state(s.pid).bytes_read >= s.read_base.value_or(0) + bytes) return;
  }
  throw std::runtime_error("the editor never read " + std::to_string(bytes) +
                           " of the bytes typed");
}

void type(Session &s, const std::string &keys) {
  for (const std::string &name : key_names(keys)) {
    write_all(s, key_bytes(s, name));
    wait_idle(s);
    if (s.exit_status) return;
  }
}

std::vector<std::string> encode(Session &s, const std::string &keys) {
  std::vector<std::string> out;
  for (const std::string &name : key_names(keys))
    out.push_back(key_bytes(s, name));
  return out;
}

void send_bytes(Session &s, const std::string &bytes) {
  write_all(s, bytes);
  wait_idle(s);
}

void send_now(Session &s, const std::string &bytes) { write_all(s, bytes); }

void resize(Session &s, int rows, int cols) {
  set_size(s, rows, cols);
  wait_idle(s);
}

namespace {

// Once the editor has ended, its last bytes may still be on their way
// through the terminal, which hands them on a moment later. A marker
// written on the terminal's side after the end comes out behind all of
// them: everything before it is the editor's.
void take_the_rest(Session &s) {
  const std::string marker = "#the-editor-has-ended#";
  if (s.slave < 0 || write(s.slave, marker.data(), marker.size()) !=
                         static_cast<ssize_t>(marker.size())) {
    drain(s, 0);
    return;
  }
  std::string rest;
  auto deadline = Clock::now() + std::chrono::seconds(10 * wait_scale());
  while (rest.find(marker) == std::string::npos && Clock::now() < deadline) {
    pollfd pfd{s.master, POLLIN, 0};
    if (poll(&pfd, 1, 5) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(s.master, buffer, sizeof buffer);
    if (n <= 0) break;
    rest.append(buffer, static_cast<std::size_t>(n));
  }
  rest.resize(std::min(rest.find(marker), rest.size()));
  s.output += rest;
  show(s, rest.data(), rest.size());
}

}  // namespace

std::optional<int> wait_exit(Session &s, int timeout_ms) {
  auto deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms) * wait_scale();
  while (!s.exit_status && Clock::now() < deadline) {
    drain(s, 5);
    reap(s);
  }
  if (s.exit_status) take_the_rest(s);
  return s.exit_status;
}

bool wrapped() { return !wrapper_words().empty(); }

std::string take_trace(Session &s, std::size_t size) {
  // Nothing traced within ten seconds gives nothing, not a test that hangs.
  pollfd in{s.trace_pipe, POLLIN, 0};
  if (poll(&in, 1, 10'000) <= 0) return "";
  std::string bytes(size, '\0');
  ssize_t got = read(s.trace_pipe, bytes.data(), size);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  s.trace_taken += bytes.size();
  return bytes;
}

std::jthread feed(Session &s, std::string bytes) {
  int master = s.master;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::jthread([master, bytes = std::move(bytes)](std::stop_token stop) {
    for (std::size_t sent = 0; sent < bytes.size() && !stop.stop_requested();) {
      pollfd out{master, POLLOUT, 0};
      if (poll(&out, 1, 20) <= 0) continue;
      ssize_t n = write(master, bytes.data() + sent,
                        std::min<std::size_t>(bytes.size() - sent, 4096));
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  });
}

void resize_now(Session &s, int rows, int cols) { set_size(s, rows, cols); }

void hang_up(Session &s) {
  close(s.master);
  s.master = -1;
}

bool blocked_in_write(const Session &s, int fd) {
  std::string base = "/proc/" + std::to_string(s.pid);
  std::string stat = read_file(base + "/stat");
  std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size() ||
      stat[paren + 2] != 'S')
    return false;
  std::istringstream call(read_file(base + "/syscall"));
  long number = -1;
  std::string first;
  call >> number >> first;
  if (number != SYS_write && number != SYS_writev) return false;
  return !first.empty() &&
         std::stoull(first, nullptr, 16) == static_cast<unsigned long long>(fd);
}

namespace {

// A millisecond between looks at the editor: on a machine of two cores a
// look that came again at once would keep a core from it.
void look_again_soon() { poll(nullptr, 0, 1); }

// Waits for the editor to block in a write to `fd`; gives up on seeing it
// idle where `idle_ends_the_wait`. Unless the write waited for is to the
// screen, the screen is read meanwhile, as a terminal reads it: a screen
// left unread would hold the editor up first.
bool blocks_in_write(Session &s, int fd, int timeout_ms,
                     bool idle_ends_the_wait) {
  auto deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms) * wait_scale();
  while (Clock::now() < deadline) {
    if (fd != STDOUT_FILENO) drain(s, 0);
    reap(s);
    if (s.exit_status) return false;
    if (blocked_in_write(s, fd)) return true;
    if (idle_ends_the_wait && proc_state(s.pid).reading_terminal &&
        unread_input(s) == 0)
      return false;
    look_again_soon();
  }
  return false;
}

}  // namespace

bool becomes_blocked_in_write(Session &s, int fd, int timeout_ms) {
  return blocks_in_write(s, fd, timeout_ms, false);
}

bool settles_blocked_in_write(Session &s, int fd, int timeout_ms) {
  return blocks_in_write(s, fd, timeout_ms, true);
}

std::optional<int> wait_exit_unread(Session &s, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!s.exit_status && Clock::now() < deadline) {
    reap(s);
    look_again_soon();
  }
  return s.exit_status;
}

bool becomes_stopped(Session &s, int timeout_ms) {
  auto deadline =
      Clock::now() + std::chrono::milliseconds(timeout_ms) * wait_scale();
  while (Clock::now() < deadline) {
    std::string stat = proc_file(s, "stat");
    std::size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() &&
        stat[paren + 2] == 'T')
      return true;
    look_again_soon();
  }
  return false;
}

void wait_until_the_shell_holds_the_terminal(Session &s) {
  auto deadline = Clock::now() + std::chrono::seconds(10 * wait_scale());
  while (tcgetpgrp(s.master) == s.pid) {
    if (Clock::now() >= deadline)
      throw std::runtime_error("the shell never took the terminal back");
    std::this_thread::yield();
  }
}

void fg(Session &s) { kill(s.waited, SIGUSR1); }

std::optional<int> kill_with(Session &s, int signal) {
  kill(s.pid, signal);
  return wait_exit(s);
}

bool row_shows_within(Session &s, int r, const std::string &text,
                      int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (row(s, r) != text) {
    if (Clock::now() >= deadline) return false;
    drain(s, 1);
  }
  return true;
}

bool output_shows_within(Session &s, std::size_t from, const std::string &bytes,
                         int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (s.output.find(bytes, from) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    drain(s, 1);
  }
  return true;
}

bool settings_restored(const Session &s) {
  termios now{};
  tcgetattr(s.master, &now);
  return now.c_iflag == s.settings.c_iflag &&
         now.c_oflag == s.settings.c_oflag &&
         now.c_cflag == s.settings.c_cflag &&
         now.c_lflag == s.settings.c_lflag &&
         std::memcmp(now.c_cc, s.settings.c_cc, sizeof now.c_cc) == 0;
}

std::string row(Session &s, int r) {
  std::string text;
  for (int c = 0; c < s.cols; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(s.screen, VTermPos{r, c}, &cell);
    // The right half of a wide character holds no character of its own.
    if (cell.width == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1))
      continue;
    if (cell.chars[0] == 0) text += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
      text += utf8(cell.chars[i]);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

Pos cursor(Session &s) {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
  return {pos.row, pos.col};
}

std::string proc_file(const Session &s, const std::string &name) {
  return read_file("/proc/" + std::to_string(s.pid) + "/" + name);
}

unsigned long long writes_made(const Session &s) {
  return proc_state(s.pid).writes;
}

std::string trace(const Session &s) {
  return read_file(fs::path(s.root) / "stderr");
}

std::string file_bytes(const Session &s) {
  return read_file(fs::path(s.root) / "work" / "somecode.c");
}

void finish(Session &s) {
  if (s.waited > 0 && !s.exit_status) {
    kill(s.pid, SIGKILL);
    kill(s.waited, SIGKILL);
    waitpid(s.waited, nullptr, 0);
  }
  if (s.vt != nullptr) vterm_free(s.vt);
  if (s.master >= 0) close(s.master);
  if (s.slave >= 0) close(s.slave);
  if (s.trace_pipe >= 0) close(s.trace_pipe);
  if (!s.root.empty()) {
    std::error_code ignored;
    fs::path file = fs::path(s.root) / "work" / "somecode.c";
    chmod(file.c_str(), 0644);
    fs::remove_all(s.root, ignored);
  }
  s = Session{};
}

}  // namespace session
