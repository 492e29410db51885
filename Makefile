# Thin wrapper over CMake; every target installs missing packages first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run install deb vsix test test-portable web test-web bench asan fuzz clean

deps:
	./tools/setup-deps

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The demo: the game Comet Run (arrows to fly, space to shoot, Esc to quit).
run: build
	$(BUILD)/korvrt examples/cometrun.korvo

# Installs stripped binaries and the rest under PREFIX (DESTDIR is honoured),
# the Vim files where Vim reads them; `make deb` builds the Debian
# package in $(BUILD).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

deb: build
	cd $(BUILD) && cpack -G DEB

# The VS Code extension with its language client, as $(BUILD)/korvo.vsix.
# The client and vsce come from the npm registry; vsce is kept apart so that
# only the client is packaged.
VSIX_DIR = $(CURDIR)/$(BUILD)/vscode
vsix:
	@command -v npm >/dev/null || { echo "vsix: npm is needed (apt-get install npm)"; exit 1; }
	rm -rf $(VSIX_DIR) && mkdir -p $(VSIX_DIR)/extension $(VSIX_DIR)/tool
	cp editors/vscode/package.json editors/vscode/language-configuration.json editors/vscode/extension.js \
		editors/vscode/README.md editors/korvo.tmLanguage.json $(VSIX_DIR)/extension/
	cd $(VSIX_DIR)/extension && npm install --omit=dev --no-package-lock --no-audit --no-fund
	cd $(VSIX_DIR)/tool && npm install --no-package-lock --no-audit --no-fund @vscode/vsce@3
	cd $(VSIX_DIR)/extension && $(VSIX_DIR)/tool/node_modules/.bin/vsce package \
		--allow-missing-repository --skip-license -o $(CURDIR)/$(BUILD)/korvo.vsix

test: build
	cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

# The whole suite again with the portable number code in place of the x87
# paths, as it runs on machines whose long double is another format.
PORTABLE_BUILD ?= build-portable
test-portable: deps
	cmake -S . -B $(PORTABLE_BUILD) -DKORVO_PORTABLE_NUMBER=ON
	cmake --build $(PORTABLE_BUILD) -j $(JOBS)
	cd $(PORTABLE_BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

# korvrt in WebAssembly (WEB_BUILD/korvrt.js and korvrt.wasm) with emscripten;
# KORVO_WEB_NUMBER=double for the faster, coarser number type.
# `make test-web` runs the golden programs under node with the web build, and
# the demo game bound by korvbind --web in headless Chromium.
WEB_BUILD ?= build-web
KORVO_WEB_NUMBER ?= long
WEB_ENV = NODE_PATH=/usr/share/nodejs
web:
	./tools/setup-deps --web $(WEB_BUILD)/deps
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DKORVO_WEB_NUMBER=$(KORVO_WEB_NUMBER) -DKORVO_NATIVE_BUILD=$(CURDIR)/$(BUILD)
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

# The page test drives Debian's chromium with playwright-core from the npm registry.
PLAYWRIGHT ?= playwright-core@1.66.1
test-web: build web
	[ -d $(WEB_BUILD)/node/node_modules/playwright-core ] || \
		npm install --prefix $(WEB_BUILD)/node --no-save --no-audit --no-fund $(PLAYWRIGHT)
	cd $(WEB_BUILD) && ctest --output-on-failure

# AGAINST=path/to/other/korvrt times another build in the same run.
bench: build
	python3 bench/run.py $(BUILD)/korvrt --markdown $(if $(AGAINST),--against $(AGAINST))
	python3 bench/scaling.py $(BUILD)/korvrt
	python3 bench/engine/run.py $(BUILD)/korvrt
	python3 bench/startup.py $(BUILD)/korvrt $(if $(AGAINST),--against $(AGAINST))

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

# libFuzzer targets (tests/fuzz) built by clang with ASan and UBSan, each run
# for FUZZ_SECONDS on its corpus (kept in FUZZ_BUILD/corpus between runs) and
# seeds made from the tests. Findings go to FUZZ_BUILD/artifacts and fail the
# target. Paths are absolute: the harness works in a directory of its own, as
# nobody when started as root, so the corpus and artifacts are open to all.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_DIR = $(CURDIR)/$(FUZZ_BUILD)
FUZZ_ENV = ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=512 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Programs carry state from one input to the next (declarations, slots): run
# them in fork mode, whose jobs start afresh; out-of-memory ends a job only.
FUZZ_PROGRAM_FLAGS = -fork=1 -ignore_ooms=1 -ignore_timeouts=0 -ignore_crashes=0 \
	-dict=$(FUZZ_DIR)/seeds/korvo.dict -max_len=16384
FUZZ_TARGETS ?= parse run modes unzip convert sound lspframe

fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -DKORVO_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	rm -rf $(FUZZ_DIR)/seeds && python3 tests/fuzz/seeds.py $(CURDIR) $(FUZZ_DIR)/seeds
	mkdir -p $(FUZZ_DIR)/artifacts $(addprefix $(FUZZ_DIR)/corpus/,$(FUZZ_TARGETS))
	chmod -R a+rwX $(FUZZ_DIR)/artifacts $(FUZZ_DIR)/corpus
	@status=0; for t in $(FUZZ_TARGETS); do \
		case $$t in parse|run|modes) flags="$(FUZZ_PROGRAM_FLAGS)";; unzip|sound) flags=-max_len=65536;; *) flags=-max_len=4096;; esac; \
		echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
		$(FUZZ_ENV) $(FUZZ_DIR)/tests/fuzz/fuzz_$$t $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/seeds/$$t \
			-max_total_time=$(FUZZ_SECONDS) -timeout=25 -rss_limit_mb=4096 -close_fd_mask=3 \
			-artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- $$flags > $(FUZZ_DIR)/fuzz-$$t.log 2>&1 \
			|| { status=1; tail -80 $(FUZZ_DIR)/fuzz-$$t.log; }; \
		grep -h "DONE\|Done\|^#[0-9]*: cov" $(FUZZ_DIR)/fuzz-$$t.log | tail -1; \
	done; \
	if [ $$status -ne 0 ]; then ls -l $(FUZZ_DIR)/artifacts; echo "fuzz: findings above"; fi; exit $$status

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PORTABLE_BUILD) $(WEB_BUILD)
