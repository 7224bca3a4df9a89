// The key notation of the tests, in-process and end to end alike: plain
// characters, and <Up> <Down> <Left> <Right> <Home> <End> <Del> <BS>
// <Enter> <KPEnter> <Esc> <Tab> <lt> <F1>..<F9> <C-x> <0xE9>.
#pragma once

#include <string>
#include <vector>

// The keys of a notation, each as its name: "<...>" or one character.
std::vector<std::string> key_names(const std::string &keys);

// One key of the notation: the code curses gives the editor for it, and
// how a terminal is made to send it.
struct NotedKey {
  int code;
  int emulator_key;    // the emulator's key (a VTermKey), or 0 for none
  char32_t character;  // else the character typed, with Ctrl held or not
  bool control;
  int raw_byte;  // or, where not -1, a byte sent as it stands
};

NotedKey noted_key(const std::string &name);

// The code curses gives for a key, as the editor's key loop receives it.
// Plain characters are bytes: a UTF-8 character in a notation is typed as
// its bytes, one key each.
int key_code(const std::string &name);
