# `make run` and `make test` do all set-up on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
EXAMPLE ?= examples/sum_of_squares.tvn

.PHONY: all deps configure build run test clean

all: build

deps:
	./scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/tavrine version
	$(BUILD)/bin/tavrine compile $(EXAMPLE) -o $(BUILD)/example.tvnc
	$(BUILD)/bin/tavrine exec $(BUILD)/example.tvnc

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
