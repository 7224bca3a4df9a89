// Test support: the key notation; see key_notation.h.
#include "key_notation.h"

#include <curses.h>

#include <stdexcept>

std::vector<std::string> key_names(const std::string &keys) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t close = keys[i] == '<' ? keys.find('>', i) : std::string::npos;
    if (close == std::string::npos) {
      names.emplace_back(1, keys[i]);
    } else {
      names.push_back(keys.substr(i, close - i + 1));
      i = close;
    }
  }
  return names;
}

int key_code(const std::string &name) {
  struct Named {
    const char *name;
    int code;
  };
  static const Named named[] = {
      {"<Up>", KEY_UP},       {"<Down>", KEY_DOWN},    {"<Left>", KEY_LEFT},
      {"<Right>", KEY_RIGHT}, {"<Home>", KEY_HOME},    {"<End>", KEY_END},
      {"<Del>", KEY_DC},      {"<BS>", KEY_BACKSPACE}, {"<Enter>", '\n'},
      {"<Esc>", 27},          {"<Tab>", '\t'},         {"<KPEnter>", KEY_ENTER},
      {"<lt>", '<'},
  };
  for (const Named &n : named)
    if (name == n.name) return n.code;
  if (name.size() == 1) return static_cast<unsigned char>(name[0]);
  if (name.size() == 4 && name.compare(0, 2, "<F") == 0)
    return KEY_F(name[2] - '0');
  if (name.size() == 5 && name.compare(0, 3, "<C-") == 0) return name[3] & 0x1f;
  if (name.size() == 6 && name.compare(0, 3, "<0x") == 0)
    return std::stoi(name.substr(3, 2), nullptr, 16);
  throw std::invalid_argument("unknown key " + name);
}
