# Thin wrapper over CMake: `make run` and `make test` are all a user needs;
# `make install` and `make package` put the editor on the system. Each
# target first makes sure the Debian packages it needs are there: as root
# it installs them, otherwise it names them.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
BENCH_ROUNDS ?= 11
FUZZ_SECONDS ?= 30
# valgrind puts its own allocator in place of mimalloc's, so that it sees
# every block. Its fair scheduler hands the CPU between threads with a
# futex: the default one passes a byte through a pipe for each hand-over,
# which would count as the editor's reads and writes, by which the
# end-to-end tests tell when it has taken and drawn their keys. No
# debugger is let in (--vgdb=no): its file in /tmp is named by the process
# number, and one that a killed run left behind, another user's, kept the
# editor that a test runs as nobody from starting at all.
VALGRIND = valgrind -q --error-exitcode=99 --leak-check=full --fair-sched=yes \
  --vgdb=no --soname-synonyms=somalloc=libmimalloc.so* \
  --errors-for-leak-kinds=definite --track-origins=yes \
  --suppressions=$(CURDIR)/tests/valgrind.supp

.PHONY: all build run test-build test valgrind fuzz bench install uninstall \
	package clean

all: build

# The editor alone needs only a compiler, CMake and ncurses; the tests are
# built once `make test` has switched them on.
build:
	@scripts/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The key trace goes to a file, where it cannot garble the screen.
run: build
	cd examples && $(CURDIR)/$(BUILD)/bimo 2>$(CURDIR)/$(BUILD)/keys.log

# Under $(DESTDIR)$(PREFIX): bin/bimo, share/man/man1/bimo.1.gz and
# share/doc/bimo/; nothing else is written, and no alternative registered.
# The folders it had to make are noted beside the source, outside the build
# folder that `make clean` takes out, one note for each place installed
# to, which a second install adds to: uninstalling takes out those and no
# folder that was there before.
# The note is named for the place, however the prefix is spelled (a
# trailing slash, //, a relative path).
ROOT = $(DESTDIR)$(PREFIX)
PLACE = $(shell realpath -m -- '$(ROOT)')
MADE_FOLDERS = $(CURDIR)/.installed/made-folders-$(shell printf '%s' '$(PLACE)' | md5sum | cut -c1-12)

# Whether the prefix can be written is asked first, before anything is
# built: a user who cannot write it hears what to do, not what failed.
install:
	@scripts/install-folders writable "$(ROOT)"
	@$(MAKE) --no-print-directory build
	scripts/install-folders note "$(ROOT)" "$(MADE_FOLDERS)"
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	rm -f "$(ROOT)/bin/bimo" "$(ROOT)/share/man/man1/bimo.1.gz"
	rm -rf "$(ROOT)/share/doc/bimo"
	scripts/install-folders remove "$(MADE_FOLDERS)"

# The Debian source and binary packages in $(BUILD)/package/, built by
# dpkg-buildpackage as Debian builds them, for
# `apt-get install ./$(BUILD)/package/bimo_*.deb`.
package:
	@scripts/install-deps package
	scripts/build-package $(BUILD)

test-build:
	@scripts/install-deps build test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEDITOR_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

test: test-build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# The end-to-end tests again, with the editor run under valgrind memcheck.
valgrind: test-build
	@scripts/install-deps valgrind
	EDITOR_WRAPPER="$(VALGRIND)" ctest --test-dir $(BUILD) -j $(JOBS) \
	  --output-on-failure -L end_to_end

# Each fuzz target for FUZZ_SECONDS, from the committed seeds; what it
# finds lands in fuzz/findings/.
fuzz:
	@scripts/install-deps build fuzz
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DEDITOR_FUZZ=ON \
	  -DEDITOR_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@for target in strings editing writer; do \
	  mkdir -p fuzz/findings/$$target && \
	  build-fuzz/fuzz/$${target}_fuzz -max_total_time=$(FUZZ_SECONDS) \
	    -print_final_stats=1 -artifact_prefix=fuzz/findings/ \
	    fuzz/findings/$$target fuzz/corpus/$$target || exit 1; \
	done

# Release build of the benchmarks: microbenchmarks of the hot paths, then
# the comparison with the peers and cat (BENCH_ROUNDS rounds), which
# draws doc/first-screen.svg and doc/keys-act.svg.
bench:
	@scripts/install-deps build bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DEDITOR_BENCH=ON \
	  -DEDITOR_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	EDITOR_BINARY=$(CURDIR)/build-bench/bimo build-bench/bench/micro_bench
	build-bench/bench/peers build-bench/bimo $(BENCH_ROUNDS) \
	  $(CURDIR)/doc/first-screen.svg

clean:
	rm -rf $(BUILD)
