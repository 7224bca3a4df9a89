// The wait for events; see events.h.
#include "events.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signals.h"

namespace {

// Reads what the terminal has, after the bytes not yet taken, which move
// to the front first. Gives false when the read fails.
bool read_more(EventSource *source) {
  std::size_t held = source->end - source->next;
  std::memmove(source->bytes.data(), source->bytes.data() + source->next, held);
  source->next = 0;
  source->end = held;
  ssize_t got = read(source->input_fd, source->bytes.data() + held,
                     source->bytes.size() - held);
  source->last_read = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got <= 0) return false;
  source->end += static_cast<std::size_t>(got);
  return true;
}

// The rest of a key's sequence comes at once or not at all: waits the
// escape delay for more bytes. Gives whether any came; a signal that ends
// the editor ends the wait too.
bool more_came(EventSource *source) {
  pollfd fds[2] = {{source->input_fd, POLLIN, 0},
                   {source->ending_fd, POLLIN, 0}};
  return poll(fds, 2, source->escape_delay_ms) > 0 &&
         (fds[1].revents & POLLIN) == 0 && read_more(source);
}

// Reads the keys that wait; reads that fail although input is there mean
// it was closed, and waiting longer cannot help.
Event take_input(EventSource *source) {
  if (read_more(source)) {
    source->failed_reads = 0;
    return Event::keys;
  }
  return ++source->failed_reads >= max_failed_reads ? Event::input_lost
                                                    : Event::again;
}

}  // namespace

int take_key(EventSource *source) {
  while (source->next < source->end) {
    const unsigned char *at = source->bytes.data() + source->next;
    Decoded d = decode_key(&source->decoder, at, source->end - source->next);
    if (d.decoding == Decoding::key) {
      source->next += d.used;
      return d.key;
    }
    // The byte is taken only now: a read that came back empty may still
    // have moved the bytes held to the front.
    if (!more_came(source))
      return key_of_byte(&source->decoder, source->bytes[source->next++]);
  }
  return no_key;
}

bool more_of_a_paste(EventSource *source, int wait_ms) {
  if (source->last_read < paste_read_size) return false;
  source->last_read = 0;
  pollfd fds[2] = {{source->input_fd, POLLIN, 0},
                   {source->ending_fd, POLLIN, 0}};
  return poll(fds, 2, wait_ms) > 0 && (fds[1].revents & POLLIN) == 0 &&
         read_more(source);
}

Event wait_for_event(EventSource *source, int loaded_fd, bool keys_wanted) {
  enum { input, ending, signals, output, loaded, watched };
  // A negative descriptor is not watched.
  pollfd fds[watched] = {{keys_wanted ? source->input_fd : -1, POLLIN, 0},
                         {source->ending_fd, POLLIN, 0},
                         {source->signal_fd, POLLIN, 0},
                         {source->output_fd, 0, 0},
                         {loaded_fd, POLLIN, 0}};
  constexpr int no_time_out = -1;
  if (poll(fds, watched, no_time_out) < 0) {
    if (errno == EINTR) return Event::again;
    source->wait_error = errno;
    return Event::input_lost;
  }
  if ((fds[ending].revents & POLLIN) != 0) return Event::ending;
  if ((fds[loaded].revents & POLLIN) != 0) return Event::loaded;
  if ((fds[output].revents & (POLLERR | POLLHUP)) != 0)
    return Event::output_lost;
  if ((fds[signals].revents & POLLIN) != 0) {
    switch (take_screen_signal(source->signal_fd)) {
      case ScreenSignal::resize:
        return Event::resize;
      case ScreenSignal::stop:
        return Event::stop;
      case ScreenSignal::none:
        break;
    }
  }
  if (fds[input].revents == 0) return Event::again;
  return take_input(source);
}
