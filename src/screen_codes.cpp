// The terminal's description as the presenters take it; see screen_codes.h.
#include "screen_codes.h"

#include <curses.h>
#include <term.h>

namespace {

bool formats_with_numbers(const std::string &capability) {
  // Row 0 and column 0 serve as a trial: an empty capability formats to an empty string, and one
  // that curses cannot format gives null, so both count as unusable.
  const char *out = tiparm(capability.c_str(), 0, 0);
  return out != nullptr && *out != '\0';
}

}  // namespace

PresenterKind presenter_kind(const ScreenCodes &codes) {
  // Codes not tested here, such as vpa or csr, may be empty without changing the choice.
  bool writer_can_drive = formats_with_numbers(codes.cup) &&
                          !codes.el.empty() && !codes.clear.empty() &&
                          !codes.cr.empty() && !codes.last_cell_scrolls;
  return writer_can_drive ? PresenterKind::screen_writer
                          : PresenterKind::curses;
}
