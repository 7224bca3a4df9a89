// Test support: the key notation; see key_notation.h.
#include "key_notation.h"

#include <curses.h>
#include <vterm_keycodes.h>

#include <stdexcept>

// Splits a string of keys into names, then turns a name into the code for the editor and the means
// for a terminal to send it. Both steps take a '<' with no '>' after it as a plain character, and
// a bracketed name that fits no form throws.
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

namespace {

struct NamedKey {
  const char *name;
  int code;
  VTermKey emulator_key;
};

constexpr NamedKey named_keys[] = {
    {"<Up>", KEY_UP, VTERM_KEY_UP},
    {"<Down>", KEY_DOWN, VTERM_KEY_DOWN},
    {"<Left>", KEY_LEFT, VTERM_KEY_LEFT},
    {"<Right>", KEY_RIGHT, VTERM_KEY_RIGHT},
    {"<Home>", KEY_HOME, VTERM_KEY_HOME},
    {"<End>", KEY_END, VTERM_KEY_END},
    {"<Del>", KEY_DC, VTERM_KEY_DEL},
    {"<BS>", KEY_BACKSPACE, VTERM_KEY_BACKSPACE},
    {"<Enter>", '\n', VTERM_KEY_ENTER},
    {"<Esc>", 27, VTERM_KEY_ESCAPE},
    {"<Tab>", '\t', VTERM_KEY_TAB},
    {"<KPEnter>", KEY_ENTER, VTERM_KEY_KP_ENTER},
};

}  // namespace

NotedKey noted_key(const std::string &name) {
  for (const NamedKey &n : named_keys)
    if (name == n.name) return {n.code, n.emulator_key, 0, false, -1};
  if (name.size() == 1) {
    // Unsigned, so a byte such as 0xC3 gives 195 and not a negative code.
    auto byte = static_cast<unsigned char>(name[0]);
    return {byte, 0, byte, false, -1};
  }
  if (name == "<lt>") return {'<', 0, '<', false, -1};
  // One digit fits in four characters: "<F5>" gives KEY_F(5), while "<F10>" matches no form and
  // throws.
  if (name.size() == 4 && name.compare(0, 2, "<F") == 0)
    return {KEY_F(name[2] - '0'), VTERM_KEY_FUNCTION(name[2] - '0'), 0, false,
            -1};
  // Ctrl keeps the low five bits, so "<C-a>" turns 0x61 into 1; the terminal gets the letter
  // itself.
  if (name.size() == 5 && name.compare(0, 3, "<C-") == 0)
    return {name[3] & 0x1f, 0, static_cast<unsigned char>(name[3]), true, -1};
  if (name.size() == 6 && name.compare(0, 3, "<0x") == 0) {
    int byte = std::stoi(name.substr(3, 2), nullptr, 16);
    return {byte, 0, 0, false, byte};
  }
  throw std::invalid_argument("unknown key " + name);
}

int key_code(const std::string &name) { return noted_key(name).code; }
