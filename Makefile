# The two commands of the README, plus benchmarks and fuzzing.
#   make play   install what is missing, build, start the score server, run the game
#   make test   install what is missing, build, run every test headless
#   make package   Debian packages of the game and the server in build/packages
BUILD      := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
FUZZ_BUILD := build-fuzz
# Seconds per fuzz target: make fuzz, and the short run inside make test.
FUZZ_SECONDS       ?= 60
FUZZ_SMOKE_SECONDS ?= 3
FUZZ_IGNORE := -fsanitize-ignorelist=$(CURDIR)/tests/fuzz/ubsan-ignore.txt
JOBS       ?= $(shell nproc)
CTEST      := ctest --output-on-failure --no-tests=error -j$(JOBS)
# Leaks inside Mesa, X11 and OpenAL Soft are not ours to fix.
SAN_ENV    := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
              LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
              UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
              TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps build web play test golden-replays package unit-asan unit-tsan screenshots fuzz fuzz-build fuzz-smoke bench rehearsal clean

all: build

deps:
	@tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

# The web player and its watch page alone (Emscripten; build/web/watch).
web: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS) --target quorvane_web_player

play: build
	tools/serve-scores $(BUILD)
	cd $(BUILD) && ./quorvane

test: build
	tools/headless $(CTEST) --test-dir $(BUILD)
	$(MAKE) --no-print-directory unit-asan unit-tsan fuzz-smoke

unit-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_UNIT_ONLY=ON \
	      -DQUORVANE_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	$(SAN_ENV) tools/headless $(CTEST) --test-dir $(ASAN_BUILD) -L unit

unit-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_UNIT_ONLY=ON \
	      -DQUORVANE_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target quorvane_net_tests
	$(SAN_ENV) tools/headless $(CTEST) --test-dir $(TSAN_BUILD) -L net

package: build
	cd $(BUILD) && cpack -G DEB

# A deployment rehearsed on this machine with network namespaces as its
# machines: a PostgreSQL primary and synchronous standby, two instances behind
# nginx, two verifier workers and REHEARSAL_PLAYERS simulated players over
# REHEARSAL_SECONDS, the primary killed midway (tools/rehearsal/rehearse).
# Needs root; not part of make test. Figures in docs/SCALING.md.
REHEARSAL_PLAYERS ?= 10000
REHEARSAL_SECONDS ?= 240
rehearsal: build
	tools/rehearsal/rehearse $(BUILD) $(REHEARSAL_PLAYERS) $(REHEARSAL_SECONDS)

# Plays a session under Xvfb, opens the web leaderboard and a watch page in
# Chromium, and keeps the menu, play, web board and watch shots for the README.
screenshots: build
	tools/headless $(CTEST) --test-dir $(BUILD) -R e2e_play --output-on-failure
	tools/headless $(CTEST) --test-dir $(BUILD) -R server_web_browser --output-on-failure
	tools/headless $(CTEST) --test-dir $(BUILD) -R web_watch_browser --output-on-failure
	cp $(BUILD)/screenshots/menu.png $(BUILD)/screenshots/play.png docs/
	cp $(BUILD)/screenshots/web_board.png $(BUILD)/screenshots/web_board_phone.png docs/
	cp $(BUILD)/screenshots/watch.png $(BUILD)/screenshots/watch_phone.png docs/

# libFuzzer targets under ASan+UBSan, built with clang in their own tree.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	      -DQUORVANE_FUZZ=ON -DQUORVANE_UNIT_ONLY=ON \
	      -DQUORVANE_SANITIZE=address,undefined,fuzzer-no-link \
	      "-DCMAKE_C_FLAGS=$(FUZZ_IGNORE)" "-DCMAKE_CXX_FLAGS=$(FUZZ_IGNORE)"
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target quorvane_fuzzers

fuzz: deps fuzz-build
	$(SAN_ENV) tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	$(SAN_ENV) tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

# The golden replays under tests/replay/golden, played by scripts on the
# headless game. Regenerate them (and say why in the commit) only when a
# change to gameplay is intended.
golden-replays: build
	$(BUILD)/tests/replay/replay_golden $(BUILD)/data tests/replay/golden

# The figures come from the code as it is: the build's profile (taken once
# per build folder, build/profile) is taken afresh first.
bench:
	rm -rf $(BUILD)/profile
	$(MAKE) --no-print-directory build
	tools/headless tools/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
