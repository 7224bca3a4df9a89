// Key decoding: the rules on a small table of sequences, and, for every
// terminal type on the machine that we know users run, the same keys as
// curses' own reading gives from the same bytes. Then the key reader: reads
// timed around the escape delay, the buffer's edge, input that ends, and
// the hand-over to curses after a resize.
#include "input.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string shown(const std::string &bytes) {
  std::string out;
  char hex[8];
  for (unsigned char b : bytes) {
    if (b >= 0x21 && b < 0x7f) {
      out += static_cast<char>(b);
    } else {
      std::snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    }
  }
  return out;
}

std::vector<int> decode_all(const KeyDecoder &decoder,
                            const std::string &text) {
  std::vector<int> keys;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    Decoded d = decode_key(&decoder, bytes + at, text.size() - at);
    if (d.decoding == Decoding::partial) {
      keys.push_back(-1);  // marks where decoding had to wait
      break;
    }
    keys.push_back(d.key);
    at += d.used;
  }
  return keys;
}

struct RuleCase {
  const char *name;
  std::string bytes;
  std::vector<int> keys;  // -1: the last bytes wait for the rest
};

void PrintTo(const RuleCase &c, std::ostream *out) { *out << c.name; }

class DecodeRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DecodeRules, GivesTheKeysCursesWould) {
  const RuleCase &c = GetParam();
  KeyDecoder decoder = decoder_from({{"\x1b[A", 1000},
                                     {"\x1b[1;5A", 1001},
                                     {"\x1bOM", 1002},
                                     {"\x7f", 1003},
                                     {"\x1b[2", 1004},
                                     {"\x1b[2~", 1005}},
                                    true, false);
  EXPECT_EQ(decode_all(decoder, c.bytes), c.keys)
      << c.name << ": bytes " << shown(c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRules,
    ::testing::Values(
        RuleCase{"plain_bytes_are_keys", "ab\xc3\xa9", {'a', 'b', 0xc3, 0xa9}},
        RuleCase{"return_is_newline", "\r\n", {'\n', '\n'}},
        RuleCase{"zero_byte", std::string("a\0b", 3), {'a', 0, 'b'}},
        RuleCase{
            "whole_sequences", "\x1b[A\x1bOMx\x7f", {1000, 1002, 'x', 1003}},
        RuleCase{"longer_sequence", "\x1b[1;5A", {1001}},
        RuleCase{"shortest_match_wins", "\x1b[2~", {1004, '~'}},
        RuleCase{
            "mismatch_gives_first_byte_then_rest", "\x1b[Z", {27, '[', 'Z'}},
        RuleCase{"escape_then_plain_byte", "\x1bq", {27, 'q'}},
        RuleCase{"partial_waits", "a\x1b[1;", {'a', -1}},
        RuleCase{"lone_escape_waits", "\x1b", {-1}}),
    [](const ::testing::TestParamInfo<RuleCase> &info) {
      return std::string(info.param.name);
    });

std::string keys_from(const std::vector<int> &keys, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < keys.size() && i < from + 8; ++i)
    out += " " + std::to_string(keys[i]);
  return out;
}

std::string first_difference(const std::vector<int> &ours,
                             const std::vector<int> &theirs) {
  std::size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  std::size_t from = i < 3 ? 0 : i - 3;
  return "keys differ from key " + std::to_string(i) + "; from key " +
         std::to_string(from) + " ours:" + keys_from(ours, from) +
         ", curses':" + keys_from(theirs, from);
}

// Bytes that exercise decoding: whole sequences of the terminal's keys, cut
// sequences, and bytes that begin or end them. A zero byte ends the text,
// so that no sequence is left waiting for its rest.
std::string key_soup(const std::vector<std::string> &seqs, std::mt19937 &random,
                     std::size_t pieces) {
  const std::string loose =
      "\x1b\r\n\x7f\x08\x09[O~;0123456789ABCDzq\xc3\xa9\x8d\x9b";
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) {
    std::size_t pick = random() % 4;
    if (pick == 0 || seqs.empty()) {
      text += loose[random() % loose.size()];
    } else {
      const std::string &s = seqs[random() % seqs.size()];
      text += pick == 3 ? s.substr(0, 1 + random() % s.size()) : s;
    }
  }
  return text + std::string(1, '\0');
}

// The keys curses reads from `text` on a screen of its own: through a pipe,
// where curses drops the eighth bit of every byte, or through a pseudo
// terminal in raw eight-bit mode, where it keeps it.
struct CursesKeys {
  bool started;
  std::vector<int> keys;
  KeyDecoder decoder;
  std::string mouse_report;  // the bytes curses takes as one, if any
  // Every sequence curses knows, asked of it code by code far past any
  // entry's last, apart from the decoder's own table.
  std::vector<std::string> sequences;
};

std::vector<std::string> every_sequence() {
  std::vector<std::string> sequences;
  for (int code = KEY_MIN; code < KEY_MAX + 2048; ++code) {
    if (code == KEY_MOUSE) continue;
    for (int n = 0;; ++n) {
      char *bytes = keybound(code, n);
      if (bytes == nullptr) break;
      sequences.emplace_back(bytes);
      std::free(bytes);
    }
  }
  return sequences;
}

// Waits until a terminal's input queue holds `count` bytes, for ten
// seconds at most.
void wait_until_queued(int terminal, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int queued = 0; std::chrono::steady_clock::now() < deadline;) {
    if (ioctl(terminal, FIONREAD, &queued) == 0 &&
        static_cast<std::size_t>(queued) >= count)
      return;
    std::this_thread::yield();
  }
}

CursesKeys read_with_curses(const char *term, const std::string &text,
                            bool eight_bit = false) {
  int fds[2];
  if (eight_bit) {
    // fds[1] writes to the terminal, fds[0] is the side curses reads.
    if (openpty(&fds[1], &fds[0], nullptr, nullptr, nullptr) != 0)
      return {false, {}, {}, "", {}};
    termios raw_mode{};
    tcgetattr(fds[0], &raw_mode);
    cfmakeraw(&raw_mode);
    tcsetattr(fds[0], TCSANOW, &raw_mode);
  } else if (pipe(fds) != 0) {
    return {false, {}, {}, "", {}};
  }
  std::FILE *in = fdopen(fds[0], "r");
  // Curses takes the terminal's modes from its output: on a pseudo
  // terminal, the same one.
  std::FILE *out =
      eight_bit ? fdopen(dup(fds[0]), "w") : std::fopen("/dev/null", "w");
  SCREEN *screen = newterm(term, out, in);
  if (screen == nullptr) {
    std::fclose(in);
    std::fclose(out);
    close(fds[1]);
    return {false, {}, {}, "", {}};
  }
  raw();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  CursesKeys result{
      true, {}, decoder_from_curses(fds[0]), "", every_sequence()};
  if (char *mouse = keybound(KEY_MOUSE, 0)) {
    result.mouse_report = mouse;
    std::free(mouse);
  }
  if (write(fds[1], text.data(), text.size()) !=
      static_cast<ssize_t>(text.size()))
    return {false, {}, {}, "", {}};
  // A terminal hands its bytes on a moment after they are written: curses,
  // reading without waiting, must find them all there.
  if (eight_bit) wait_until_queued(fds[0], text.size());
  for (int key; (key = wgetch(stdscr)) != ERR;) result.keys.push_back(key);
  endwin();
  delscreen(screen);
  std::fclose(in);
  std::fclose(out);
  close(fds[1]);
  return result;
}

class SameKeysAsCurses : public ::testing::TestWithParam<const char *> {};

void same_keys_as_curses(const char *term, bool eight_bit) {
  std::mt19937 random(20261222);
  // The decoder's table comes from the terminal's entry, so the soup is
  // made from a first screen's table and read on a second.
  CursesKeys probe = read_with_curses(term, std::string(1, '\0'), eight_bit);
  if (!probe.started) GTEST_SKIP() << "no terminfo entry for " << term;
  ASSERT_FALSE(probe.sequences.empty()) << term;
  EXPECT_EQ(probe.decoder.sequences.size(), probe.sequences.size())
      << "TERM=" << term << ": sequences the decoder knows, and curses";
  // What curses makes of a mouse report that the editor never asked for
  // is no key; the decoder takes its bytes as they come, so texts holding
  // one are left out.
  const std::string &mouse_report = probe.mouse_report;
  for (int round = 0; round < 20; ++round) {
    std::string text = key_soup(probe.sequences, random, 400);
    if (!mouse_report.empty() && text.find(mouse_report) != std::string::npos) {
      --round;
      continue;
    }
    CursesKeys curses = read_with_curses(term, text, eight_bit);
    ASSERT_TRUE(curses.started) << term;
    ASSERT_EQ(curses.decoder.seven_bit, !eight_bit) << term;
    std::vector<int> ours = decode_all(curses.decoder, text);
    ASSERT_EQ(ours, curses.keys)
        << "TERM=" << term << (eight_bit ? " (eight-bit)" : " (seven-bit)")
        << ", round " << round << ": " << first_difference(ours, curses.keys)
        << "\nbytes " << shown(text);
  }
}

TEST_P(SameKeysAsCurses, FromTheSameBytes) {
  same_keys_as_curses(GetParam(), false);
}

TEST_P(SameKeysAsCurses, FromTheSameBytesInEightBitMode) {
  same_keys_as_curses(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SameKeysAsCurses,
    ::testing::Values("xterm-256color", "xterm", "vt100", "vt220", "linux",
                      "screen", "screen-256color", "tmux-256color",
                      "rxvt-unicode", "ansi", "Eterm", "cygwin"),
    [](const ::testing::TestParamInfo<const char *> &info) {
      std::string name = info.param;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Keys that begin longer keys, in an entry of the test's own: curses does
// not say from such a sequence which code it is bound under, so the
// decoder walks the codes for those two, and still decodes as curses does.
TEST(SameKeysAsCursesWithPrefixes, FromTheSameBytes) {
  char folder[] = "/tmp/terminfo-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string source = std::string(folder) + "/entry.src";
  std::ofstream(source)
      << "prefixed|keys that begin longer keys,\n"
         "\tcup=\\E[%i%p1%d;%p2%dH, kcuu1=\\E[A, kf1=\\E[1, kf2=\\E[1~,\n"
         "\tkf3=\\E[1;2~, kf4=\\EOP, kf5=\\EOP5,\n";
  const std::string compile =
      "tic -o " + std::string(folder) + " " + source + " 2>&1";
  ASSERT_EQ(std::system(compile.c_str()), 0) << "tic could not compile it";
  setenv("TERMINFO", folder, 1);
  CursesKeys probe = read_with_curses("prefixed", std::string(1, '\0'));
  EXPECT_TRUE(probe.started);
  EXPECT_EQ(probe.decoder.codes_walked, 2u) << "kf1 and kf4 begin kf2 and kf5";
  same_keys_as_curses("prefixed", false);
  unsetenv("TERMINFO");
  std::filesystem::remove_all(folder);
}

// The key reader on a pseudo terminal in raw mode, whose other end the
// test writes to with pauses shorter or longer than the escape delay.
// The "signal descriptor" is a pipe the test can make readable.
struct KeyReaderTest : testing::Test {
  int master = -1;
  int slave = -1;
  int signal_pipe[2] = {-1, -1};
  KeyReader reader{};

  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw_mode{};
    tcgetattr(slave, &raw_mode);
    cfmakeraw(&raw_mode);
    tcsetattr(slave, TCSANOW, &raw_mode);
    ASSERT_EQ(pipe(signal_pipe), 0);
    reader.decoder = decoder_from(
        {{"\x1b[A", KEY_UP}, {"\x1bOB", KEY_DOWN}, {"\x1b[3~", KEY_DC}}, true,
        false);
    reader.input_fd = slave;
    reader.output_fd = slave;
    reader.stop_fd = signal_pipe[0];
    reader.escape_delay_ms = 100;
    sigemptyset(&reader.wait_mask);
  }
  void TearDown() override {
    for (int fd : {master, slave, signal_pipe[0], signal_pipe[1]})
      if (fd >= 0) close(fd);
  }
  void send(const std::string &bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Every key the reader gives until it has none left, waiting for input
  // first when it has none.
  std::vector<int> keys() {
    std::vector<int> got;
    if (reader.next == reader.end) {
      EXPECT_EQ(wait_for_input(&reader), Waited::input);
    }
    for (int key; (key = take_key(&reader)) != ERR;) got.push_back(key);
    return got;
  }
};

// The delay is far longer than any pause a loaded machine could make.
TEST_F(KeyReaderTest, SequenceCutByAPauseShorterThanTheDelayIsOneKey) {
  reader.escape_delay_ms = 60'000;
  send("\x1b[");
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send("A");
  });
  EXPECT_EQ(keys(), (std::vector<int>{KEY_UP}));
  rest.join();
}

TEST_F(KeyReaderTest, SequenceCutByAPauseLongerThanTheDelayIsItsBytes) {
  reader.escape_delay_ms = 20;
  send("\x1b[");
  EXPECT_EQ(keys(), (std::vector<int>{27, '['}));
  send("A");
  EXPECT_EQ(keys(), (std::vector<int>{'A'}));
}

TEST_F(KeyReaderTest, LoneEscapeComesAfterTheDelay) {
  reader.escape_delay_ms = 30;
  send("x\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys(), (std::vector<int>{'x', 27}));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(30));
}

// A signal that ends the editor ends the escape delay's wait at once.
TEST_F(KeyReaderTest, SignalCutsTheEscapeDelayShort) {
  reader.escape_delay_ms = 60'000;
  send("\x1b");
  ASSERT_EQ(wait_for_input(&reader), Waited::input);
  ASSERT_EQ(write(signal_pipe[1], "s", 1), 1);
  EXPECT_EQ(take_key(&reader), 27);
  EXPECT_EQ(wait_for_input(&reader), Waited::signal);
}

// A key whose sequence the full buffer cuts in two: its first byte is the
// buffer's last, the rest comes with the next read, after the bytes held
// have moved to the front.
TEST_F(KeyReaderTest, KeyCutByTheBufferEdgeIsOneKey) {
  const std::string paste(key_read_size - 1, 'p');
  std::thread writer([this, &paste] { send(paste + "\x1b[3~" + "q"); });
  std::vector<int> got;
  while (got.size() < paste.size() + 2) {
    std::vector<int> more = keys();
    got.insert(got.end(), more.begin(), more.end());
  }
  writer.join();
  ASSERT_EQ(got.size(), paste.size() + 2);
  EXPECT_EQ(got[paste.size() - 1], 'p');
  EXPECT_EQ(got[paste.size()], KEY_DC);
  EXPECT_EQ(got[paste.size() + 1], 'q');
}

// The terminal hangs up in the middle of a sequence: the wait for the
// rest wakes, the read fails, and the byte taken is the sequence's first,
// though the bytes held moved to the front meanwhile; the others follow.
TEST_F(KeyReaderTest, ByteTakenAfterTheBufferMovedIsTheRightOne) {
  send("xy\x1b[3");
  EXPECT_EQ(wait_for_input(&reader), Waited::input);
  EXPECT_EQ(take_key(&reader), 'x');
  EXPECT_EQ(take_key(&reader), 'y');
  close(master);
  master = -1;
  std::vector<int> rest;
  for (int key; rest.size() < 10 && (key = take_key(&reader)) != ERR;)
    rest.push_back(key);
  EXPECT_EQ(rest, (std::vector<int>{27, '[', '3'}));
}

// Input that ends (here a pipe whose writer is gone; /dev/null is the
// same): reads keep failing, and after a few the keyboard is taken to be
// gone rather than waited on for ever.
TEST_F(KeyReaderTest, InputThatEndsIsLost) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  close(input[1]);
  reader.input_fd = input[0];
  Waited waited = Waited::input;
  int waits = 0;
  while (waited == Waited::input && waits < 100) {
    waited = wait_for_input(&reader);
    ++waits;
  }
  EXPECT_EQ(waited, Waited::input_lost);
  EXPECT_EQ(waits, max_failed_reads);
  close(input[0]);
}

// Only reads that fail in a row mean the input is gone: a good read
// between them starts the count again.
TEST_F(KeyReaderTest, GoodReadStartsTheCountOfFailedReadsAgain) {
  int ended[2];
  ASSERT_EQ(pipe(ended), 0);
  close(ended[1]);
  int terminal = reader.input_fd;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reader.input_fd = ended[0];
    for (int i = 1; i < max_failed_reads; ++i)
      ASSERT_EQ(wait_for_input(&reader), Waited::input) << "failed read " << i;
    reader.input_fd = terminal;
    send("k");
    EXPECT_EQ(keys(), (std::vector<int>{'k'}));
  }
  close(ended[0]);
}

// A resize interrupts the wait and hands the reading to curses, which
// reports it.
TEST_F(KeyReaderTest, ResizeHandsTheReadingToCurses) {
  struct sigaction note {};
  note.sa_handler = [](int) {};
  struct sigaction before {};
  sigaction(SIGWINCH, &note, &before);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &blocked, &old);
  reader.wait_mask = old;
  sigdelset(&reader.wait_mask, SIGWINCH);
  pthread_t waiter = pthread_self();
  std::thread resizer([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(waiter, SIGWINCH);
  });
  EXPECT_EQ(wait_for_input(&reader), Waited::resize);
  EXPECT_TRUE(reader.curses_reads);
  resizer.join();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGWINCH, &before, nullptr);
}

// Once curses has no key left, the reader takes the terminal's bytes again
// itself, in blocks: a paste after a resize is read as fast as any.
TEST_F(KeyReaderTest, CursesHandsTheReadingBackOnceItHasNoKey) {
  reader.curses_reads = true;  // as after a resize
  send("abc");
  EXPECT_EQ(keys(), (std::vector<int>{'a', 'b', 'c'}));
  EXPECT_FALSE(reader.curses_reads);
}

// A screen whose reader is gone ends the wait.
TEST_F(KeyReaderTest, DeadScreenEndsTheWait) {
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  reader.output_fd = screen[1];
  close(screen[0]);
  EXPECT_EQ(wait_for_input(&reader), Waited::output_lost);
  close(screen[1]);
}

}  // namespace
