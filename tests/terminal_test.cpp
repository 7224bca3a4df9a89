// The terminal module: ending at once, as when memory is gone, puts a
// terminal that curses holds back as it was and says why.
#include "terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// A forked child puts a pseudo terminal into curses raw mode and calls end_at_once, while the
// parent holds both ends open. The parent then checks the exit status, compares the terminal's
// flags with those saved before the fork, and searches what reached the master.
TEST(TerminalTest, EndingAtOnceRestoresTheTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard error is not redirected, so a message written there would not reach the master.
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(master);
    setenv("TERM", "xterm", 1);
    // Status 100 tells a failed curses setup from the expected 3.
    if (newterm(nullptr, stdout, stdin) == nullptr) _exit(100);
    raw();
    noecho();
    end_at_once("Out of memory", 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal is left raw";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  std::string output;
  char buffer[4096];
  pollfd ready{master, POLLIN, 0};
  // The parent's open slave prevents a hangup, so 100 ms of silence ends the loop.
  while (poll(&ready, 1, 100) > 0) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(output.find("Out of memory\r\n"), std::string::npos)
      << "the message, after the terminal was restored";
  close(master);
  close(slave);
}

}  // namespace
