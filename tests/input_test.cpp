// Key decoding: the rules on a small table of sequences, and, for every
// terminal type on the machine that we know users run, the same keys as
// curses' own reading gives from the same bytes, from the table the
// terminal module reads off curses.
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

#include "terminal.h"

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
                                    KeyBytes{true, false});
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
  unsigned codes_walked;     // as the terminal module found the table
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
      return {false, {}, {}, 0, "", {}};
    termios raw_mode{};
    tcgetattr(fds[0], &raw_mode);
    cfmakeraw(&raw_mode);
    tcsetattr(fds[0], TCSANOW, &raw_mode);
  } else if (pipe(fds) != 0) {
    return {false, {}, {}, 0, "", {}};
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
    return {false, {}, {}, 0, "", {}};
  }
  raw();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  TerminalKeys table = terminal_keys(fds[0]);
  CursesKeys result{true,
                    {},
                    decoder_from(std::move(table.sequences), table.bytes),
                    table.codes_walked,
                    "",
                    every_sequence()};
  if (char *mouse = keybound(KEY_MOUSE, 0)) {
    result.mouse_report = mouse;
    std::free(mouse);
  }
  if (write(fds[1], text.data(), text.size()) !=
      static_cast<ssize_t>(text.size()))
    return {false, {}, {}, 0, "", {}};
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
    ASSERT_EQ(curses.decoder.bytes.seven_bit, !eight_bit) << term;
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
  EXPECT_EQ(probe.codes_walked, 2u) << "kf1 and kf4 begin kf2 and kf5";
  same_keys_as_curses("prefixed", false);
  unsetenv("TERMINFO");
  std::filesystem::remove_all(folder);
}

}  // namespace
