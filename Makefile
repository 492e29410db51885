# Thin wrapper over CMake; every target installs missing packages first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run install deb test bench asan fuzz fuzz-ci clean

deps:
	./tools/setup-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The demo: the game Comet Run (arrows to fly, space to shoot, Esc to quit).
run: build
	$(BUILD)/korvrt examples/cometrun.korvo

# Installs under PREFIX (DESTDIR is honoured); `make deb` builds the Debian
# package in $(BUILD).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

deb: build
	cd $(BUILD) && cpack -G DEB

test: build
	cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

bench: build
	python3 bench/run.py $(BUILD)/korvrt
	python3 bench/engine/run.py $(BUILD)/korvrt

# Every sanitizer report is written to a file under REPORTS, so a report from
# a child whose output a test ignores still fails the target. Leaks are left to
# tests/scripts/test_leaks.py: the design keeps its tables until exit, so what
# is checked is growth with the work, measured with leak detection on.
ASAN_BUILD ?= build-asan
REPORTS = $(CURDIR)/$(ASAN_BUILD)/sanitizer-reports
SANITIZER_ENV = \
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$(REPORTS)/asan \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:log_path=$(REPORTS)/ubsan \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp

asan: deps
	cmake -S . -B $(ASAN_BUILD) -DKORVO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	rm -rf $(REPORTS) && mkdir -p $(REPORTS)
	cd $(ASAN_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy $(SANITIZER_ENV) \
		ctest --output-on-failure -j $(JOBS); status=$$?; \
		if [ -n "$$(ls $(REPORTS))" ]; then cat $(REPORTS)/*; echo "asan: sanitizer reports above"; exit 1; fi; \
		exit $$status

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
