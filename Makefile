# Thin wrapper over CMake: `make run` and `make test` are all a user needs.
BUILD ?= build
JOBS ?= $(shell nproc)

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

clean:
	rm -rf $(BUILD)
