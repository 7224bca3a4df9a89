// The wait for events: keys read on a pseudo terminal in raw mode, whose
// other end the test writes to with pauses shorter or longer than the
// escape delay; the buffer's edge; input that ends; a screen that is gone;
// resizes and stops, which come as signals read from a descriptor; and
// the rest of the file read.
#include "events.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keys.h"
#include "signals.h"

namespace {

// The "ending descriptor" is a pipe the test can make readable.
struct EventsTest : testing::Test {
  int master = -1;
  int slave = -1;
  int ending_pipe[2] = {-1, -1};
  EventSource source{};

  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw_mode{};
    tcgetattr(slave, &raw_mode);
    cfmakeraw(&raw_mode);
    tcsetattr(slave, TCSANOW, &raw_mode);
    ASSERT_EQ(pipe(ending_pipe), 0);
    source.decoder = decoder_from(
        {{"\x1b[A", key_up}, {"\x1bOB", key_down}, {"\x1b[3~", key_delete}},
        KeyBytes{true, false});
    source.input_fd = slave;
    source.output_fd = slave;
    source.ending_fd = ending_pipe[0];
    source.escape_delay_ms = 100;
  }
  void TearDown() override {
    for (int fd : {master, slave, ending_pipe[0], ending_pipe[1]})
      if (fd >= 0) close(fd);
  }
  void send(const std::string &bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // Every key the source gives until it has none left, waiting for input
  // first when it has none.
  std::vector<int> keys() {
    std::vector<int> got;
    if (source.next == source.end) {
      EXPECT_EQ(wait_for_event(&source, no_load, true), Event::keys);
    }
    for (int key; (key = take_key(&source)) != no_key;) got.push_back(key);
    return got;
  }
};

// Waits until thread `tid` of this process sleeps in a wait with a
// time-out: the decoder's wait for the rest of a sequence.
void wait_until_waiting_with_a_time_out(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  while (true) {
    std::ifstream stat_file(task + "/stat"), syscall_file(task + "/syscall");
    std::string stat(std::istreambuf_iterator<char>(stat_file), {});
    std::istringstream call(
        std::string(std::istreambuf_iterator<char>(syscall_file), {}));
    long number = -1;
    std::string fds, count, time_out;
    call >> number >> fds >> count >> time_out;
    std::size_t paren = stat.rfind(')');
    bool asleep = paren != std::string::npos && stat[paren + 2] == 'S';
    if (asleep && number == SYS_poll && time_out != "0xffffffff" &&
        time_out != "0xffffffffffffffff")
      return;
    std::this_thread::yield();
  }
}

// The delay is far longer than any pause a loaded machine could make; the
// rest comes once the decoder is seen waiting for it.
TEST_F(EventsTest, SequenceCutByAPauseShorterThanTheDelayIsOneKey) {
  source.escape_delay_ms = 60'000;
  send("\x1b[");
  const pid_t reader = static_cast<pid_t>(syscall(SYS_gettid));
  std::thread rest([this, reader] {
    wait_until_waiting_with_a_time_out(reader);
    send("A");
  });
  EXPECT_EQ(keys(), (std::vector<int>{key_up}));
  rest.join();
}

TEST_F(EventsTest, SequenceCutByAPauseLongerThanTheDelayIsItsBytes) {
  source.escape_delay_ms = 20;
  send("\x1b[");
  EXPECT_EQ(keys(), (std::vector<int>{27, '['}));
  send("A");
  EXPECT_EQ(keys(), (std::vector<int>{'A'}));
}

TEST_F(EventsTest, LoneEscapeComesAfterTheDelay) {
  source.escape_delay_ms = 30;
  send("x\x1b");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(keys(), (std::vector<int>{'x', 27}));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(30));
}

// A signal that ends the editor ends the escape delay's wait at once.
TEST_F(EventsTest, SignalCutsTheEscapeDelayShort) {
  source.escape_delay_ms = 60'000;
  send("\x1b");
  ASSERT_EQ(wait_for_event(&source, no_load, true), Event::keys);
  ASSERT_EQ(write(ending_pipe[1], "s", 1), 1);
  EXPECT_EQ(take_key(&source), 27);
  EXPECT_EQ(wait_for_event(&source, no_load, true), Event::ending);
}

// A key whose sequence the full buffer cuts in two: its first byte is the
// buffer's last, the rest comes with the next read, after the bytes held
// have moved to the front.
TEST_F(EventsTest, KeyCutByTheBufferEdgeIsOneKey) {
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
  EXPECT_EQ(got[paste.size()], key_delete);
  EXPECT_EQ(got[paste.size() + 1], 'q');
}

// The terminal hangs up in the middle of a sequence: the wait for the
// rest wakes, the read fails, and the byte taken is the sequence's first,
// though the bytes held moved to the front meanwhile; the others follow.
TEST_F(EventsTest, ByteTakenAfterTheBufferMovedIsTheRightOne) {
  send("xy\x1b[3");
  EXPECT_EQ(wait_for_event(&source, no_load, true), Event::keys);
  EXPECT_EQ(take_key(&source), 'x');
  EXPECT_EQ(take_key(&source), 'y');
  close(master);
  master = -1;
  std::vector<int> rest;
  for (int key; rest.size() < 10 && (key = take_key(&source)) != no_key;)
    rest.push_back(key);
  EXPECT_EQ(rest, (std::vector<int>{27, '[', '3'}));
}

// Input that ends (here a pipe whose writer is gone; /dev/null is the
// same): reads keep failing, and after a few the keyboard is taken to be
// gone rather than waited on for ever.
TEST_F(EventsTest, InputThatEndsIsLost) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  close(input[1]);
  source.input_fd = input[0];
  Event waited = Event::again;
  int waits = 0;
  while (waited == Event::again && waits < 100) {
    waited = wait_for_event(&source, no_load, true);
    ++waits;
  }
  EXPECT_EQ(waited, Event::input_lost);
  EXPECT_EQ(waits, max_failed_reads);
  close(input[0]);
}

// Only reads that fail in a row mean the input is gone: a good read
// between them starts the count again.
TEST_F(EventsTest, GoodReadStartsTheCountOfFailedReadsAgain) {
  int ended[2];
  ASSERT_EQ(pipe(ended), 0);
  close(ended[1]);
  int terminal = source.input_fd;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    source.input_fd = ended[0];
    for (int i = 1; i < max_failed_reads; ++i)
      ASSERT_EQ(wait_for_event(&source, no_load, true), Event::again)
          << "failed read " << i;
    source.input_fd = terminal;
    send("k");
    EXPECT_EQ(keys(), (std::vector<int>{'k'}));
  }
  close(ended[0]);
}

// A screen whose reader is gone ends the wait.
TEST_F(EventsTest, DeadScreenEndsTheWait) {
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  source.output_fd = screen[1];
  close(screen[0]);
  EXPECT_EQ(wait_for_event(&source, no_load, true), Event::output_lost);
  close(screen[1]);
}

// The rest of the file, once read, ends the wait ahead of keys, which
// stay where they are.
TEST_F(EventsTest, LoadedFileEndsTheWait) {
  int loaded = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(loaded, 0);
  send("k");
  std::uint64_t one = 1;
  ASSERT_EQ(write(loaded, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  EXPECT_EQ(wait_for_event(&source, loaded, true), Event::loaded);
  EXPECT_EQ(keys(), (std::vector<int>{'k'}));
  close(loaded);
}

// While a key waits for the rest of the file, keys are not waited for:
// the bytes typed stay in the terminal, and the wait ends only when the
// rest is read.
TEST_F(EventsTest, KeysNotWantedStayInTheTerminal) {
  int loaded = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(loaded, 0);
  send("k");
  const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
  std::thread rest([loaded, waiter] {
    // Seen asleep with the key there to read: it did not wait for keys.
    const std::string stat_path =
        "/proc/self/task/" + std::to_string(waiter) + "/stat";
    while (true) {
      std::ifstream stat_file(stat_path);
      std::string stat(std::istreambuf_iterator<char>(stat_file), {});
      std::size_t paren = stat.rfind(')');
      if (paren != std::string::npos && stat[paren + 2] == 'S') break;
      std::this_thread::yield();
    }
    std::uint64_t one = 1;
    ssize_t ignored = write(loaded, &one, sizeof one);
    static_cast<void>(ignored);
  });
  EXPECT_EQ(wait_for_event(&source, loaded, false), Event::loaded);
  rest.join();
  EXPECT_EQ(keys(), (std::vector<int>{'k'}));
  close(loaded);
}

// A resize and a stop from outside, blocked, wait for the wait, which
// tells them apart; the terminal's bytes meanwhile stay where they are.
TEST_F(EventsTest, ResizesAndStopsEndTheWait) {
  source.signal_fd = watch_screen_signals();
  ASSERT_GE(source.signal_fd, 0);
  send("k");
  pthread_kill(pthread_self(), SIGWINCH);
  EXPECT_EQ(wait_for_event(&source, no_load, true), Event::resize);
  pthread_kill(pthread_self(), SIGTSTP);
  EXPECT_EQ(wait_for_event(&source, no_load, true), Event::stop);
  EXPECT_EQ(keys(), (std::vector<int>{'k'}));
  close(source.signal_fd);
}

}  // namespace
