# `make run` and `make test` do all set-up on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
EXAMPLE ?= $(BUILD)/examples/sum_of_squares.tvnc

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
	$(BUILD)/bin/tavrine disassemble $(EXAMPLE)
	$(BUILD)/bin/tavrine exec $(EXAMPLE)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
