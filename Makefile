# Thin wrapper over CMake: `make run` and `make test` are all a user needs.
BUILD ?= build
JOBS ?= $(shell nproc)
BENCH_SIZES ?= 1 10 100

.PHONY: all build run test bench fuzz clean

all: build

build:
	@scripts/install-deps build test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/editor

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# Release build of the benchmarks: microbenchmarks of the hot paths, then
# the open-time comparison with vim and nano (1, 10 and 100 MB files).
bench:
	@scripts/install-deps build bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DEDITOR_BENCH=ON \
	  -DEDITOR_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	EDITOR_BINARY=$(CURDIR)/build-bench/editor build-bench/bench/micro_bench
	build-bench/bench/open_time build-bench/editor $(BENCH_SIZES)

clean:
	rm -rf $(BUILD)
