# Thin wrapper over CMake; every target installs missing packages first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench asan clean

deps:
	./tools/setup-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	SDL_AUDIODRIVER=$${SDL_AUDIODRIVER:-dummy} $(BUILD)/korvrt examples/hello.korvo

test: build
	cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

bench: build
	python3 bench/run.py $(BUILD)/korvrt

asan: deps
	cmake -S . -B build-asan -DKORVO_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	cd build-asan && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan
