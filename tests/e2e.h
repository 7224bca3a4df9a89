// The end-to-end tests' common ground: the built editor in a real terminal,
// a session that is always cleaned up, and what a screen, an ending and a
// lost terminal must look like. Each theme of tests has a file of its own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "terminal_session.h"

namespace e2e {

using session::Options;

using session::Session;
using Rows = std::vector<std::string>;

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

// Why a test of stops from outside is skipped under valgrind.
inline constexpr const char *valgrind_takes_stops =
    "valgrind takes a stop itself, and its default action there does not "
    "stop the process";

// A session that is always cleaned up.
struct E2eTest : testing::Test {
  Session s;
  void start(const Options &options) { s = session::start(options); }
  // A failure says how the last editor ended, if it did, and the end of
  // what it said: a key trace may run to megabytes.
  void TearDown() override {
    if (HasFailure() && s.exit_status) {
      constexpr std::size_t shown = 2000;
      std::string said = session::trace(s);
      if (said.size() > shown) said = "..." + said.substr(said.size() - shown);
      std::fprintf(stderr, "the editor ended with status %d, saying: %s\n",
                   *s.exit_status, said.c_str());
    }
    session::finish(s);
  }
  // Ends the editor as a user would and checks that nothing was written.
  void quit_and_check(const std::string &file) {
    session::type(s, "<Esc>q");
    EXPECT_EQ(session::wait_exit(s), 0);
    EXPECT_EQ(session::file_bytes(s), file);
  }
  // The screen: `top` from row 0 down, `bottom` on the bottom row, and
  // every other row blank.
  void expect_screen(const Rows &top, const std::string &bottom) {
    for (int r = 0; r < s.rows - 1; ++r) {
      std::string expected =
          static_cast<std::size_t>(r) < top.size() ? top[r] : "";
      EXPECT_EQ(session::row(s, r), expected) << "screen row " << r;
    }
    EXPECT_EQ(session::row(s, s.rows - 1), bottom) << "the bottom row";
  }
  // The editor ended with the status, and after the terminal was restored
  // wrote exactly the message, and nothing to standard error.
  void expect_ending(int status, const std::string &message) {
    ASSERT_EQ(session::wait_exit(s), status);
    std::size_t restored = s.output.rfind("\x1b[?1049l");
    ASSERT_NE(restored, std::string::npos)
        << "the screen was not restored; the editor wrote "
        << testing::PrintToString(s.output) << " and on standard error "
        << testing::PrintToString(session::trace(s));
    std::size_t line = s.output.rfind(message + "\r\n");
    ASSERT_NE(line, std::string::npos) << "no message: " << message;
    EXPECT_GT(line, restored);
    EXPECT_EQ(s.output.substr(line), message + "\r\n");
    EXPECT_TRUE(session::settings_restored(s));
    EXPECT_EQ(session::trace(s), "");
  }
  // The terminal hangs up: the editor ends as lost output, status 5, and
  // says so on standard error, after the trace it wrote.
  void expect_lost_output_after_a_hang_up(const std::string &trace) {
    session::hang_up(s);
    EXPECT_EQ(session::wait_exit_unread(s, 10'000 * (sanitized ? 3 : 1)), 5);
    EXPECT_EQ(s.killed_by, 0);
    EXPECT_EQ(session::trace(s), trace + "Terminal output lost\n");
  }
  // The same for an editor that ended before curses started: the message
  // is all it wrote.
  void expect_ending_before_curses(int status, const std::string &message) {
    ASSERT_EQ(session::wait_exit(s), status);
    EXPECT_EQ(s.output, message + "\r\n");
    EXPECT_TRUE(session::settings_restored(s));
    EXPECT_EQ(session::trace(s), "");
  }
};

// Internal to each test file, as constants of its own.
namespace {
const std::string three_lines = "abc\ndef\nghi\n";
const Rows untouched = {"1    abc", "2    def", "3    ghi"};
}  // namespace

}  // namespace e2e
