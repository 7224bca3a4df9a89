// The key notation of the tests, in-process and end to end alike: plain
// characters, and <Up> <Down> <Left> <Right> <Home> <End> <Del> <BS>
// <Enter> <KPEnter> <Esc> <Tab> <lt> <F1>..<F9> <C-x> <0xE9>, and <Resize>
// for the code curses gives once the screen has a new size.
#pragma once

#include <string>
#include <vector>

// The keys of a notation, each as its name: "<...>" or one character.
std::vector<std::string> key_names(const std::string &keys);

// The code curses gives for a key, as the editor's key loop receives it.
// Plain characters are bytes: a UTF-8 character in a notation is typed as
// its bytes, one key each.
int key_code(const std::string &name);
