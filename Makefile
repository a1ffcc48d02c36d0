# Plotloom: `make test` sets up a fresh Debian 12 machine, builds and runs every test headless.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build install test soak test-sanitize sanitize bench run screenshots fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

# The programs, their libraries, the desktop file, the icon and the AppStream metadata under
# PREFIX; DESTDIR (from the environment or the command line) stages them elsewhere for packaging.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# TEST=<regex> runs only the tests whose names match.
test: build
	@bash scripts/run-headless.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j2 $(if $(TEST),-R '$(TEST)')

# The crash test with 1,000 kills instead of the 100 of `make test`.
# It runs copies of the programs, so a rebuild meanwhile cannot pull the library from under them.
soak: build
	rm -rf $(BUILD_DIR)/soak && mkdir -p $(BUILD_DIR)/soak
	cp -a $(BUILD_DIR)/crash_tests $(BUILD_DIR)/crash_writer $(BUILD_DIR)/lib $(BUILD_DIR)/soak/
	LD_LIBRARY_PATH=$(BUILD_DIR)/soak/lib PLOTLOOM_CRASH_WRITER=$(BUILD_DIR)/soak/crash_writer \
	  PLOTLOOM_CRASH_KILLS=1000 $(BUILD_DIR)/soak/crash_tests

# Every test again (end-to-end ones too, against the plotloom of this build) with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in build-asan/; any report fails
# its test. -O1 keeps the GUI tests fast enough. TEST=<regex> as for `make test`.
ASAN_DIR := build-asan
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SUPPRESSIONS := $(CURDIR)/tests/sanitizers
# Full stacks through libraries built without frame pointers, so that the suppressions can name
# their functions (20 frames reach every one of them, at two thirds of the cost of the default 30);
# GLib's slices from malloc and freed pointers cleared, so that ASan and LSan see GLib's memory as
# it is. PLOTLOOM_SANITIZED tells the end-to-end tests to repeat a race once or twice rather than
# many times: under the sanitizers a start of the application costs seconds.
# intercept_tls_get_addr=0: this runtime's hook on dynamic TLS guesses a header before blocks that
# start 16 bytes past a page, which glibc no longer writes; the leak check then scans a range read
# from the allocator's bytes and its tracer dies at exit ("Tracer caught signal 11"), depending on
# the heap's layout. Without the hook the blocks are still scanned, as the loader's allocations
# (tests/tools/test_dynamic_tls.py reproduces the crash and checks these options).
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=20:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0 \
  LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  G_SLICE=always-malloc G_DEBUG=gc-friendly PLOTLOOM_SANITIZED=1

# Configured every time, so that a build-asan/ left by other flags takes these. Line tables only
# (-g1): reports name files and lines, and the build takes far less time than with full debug
# information. No benchmarks. The GoogleTest programs run as 4 processes each rather than one per
# case, and every test goes through scripts/retry-tracer-crash.sh (the leak checker's own crash at
# exit is retried once, nothing else).
test-sanitize: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DPLOTLOOM_TEST_LAUNCHER=$(CURDIR)/scripts/retry-tracer-crash.sh \
	  -DPLOTLOOM_BENCHMARKS=OFF -DPLOTLOOM_GTEST_SHARDS=4
	cmake --build $(ASAN_DIR)
	@$(SANITIZE_ENV) bash scripts/run-headless.sh ctest --test-dir $(ASAN_DIR) --output-on-failure -j2 $(if $(TEST),-R '$(TEST)')

sanitize: test-sanitize

# The libFuzzer targets (clang) in build-fuzz/, FUZZ_SECONDS (60) each; fails on any finding.
FUZZ_DIR := build-fuzz
fuzz:
	@bash scripts/install-deps.sh clang libclang-rt-14-dev
	@test -f $(FUZZ_DIR)/build.ninja || cmake -S . -B $(FUZZ_DIR) -G Ninja -DPLOTLOOM_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_DIR)
	@bash scripts/fuzz.sh $(FUZZ_DIR)

# Sets up like `make test`, then starts the application in the current desktop session.
run: build
	./$(BUILD_DIR)/plotloom

# The Google Benchmark programs, then the launch benchmark (its own headless desktop; installs
# gedit and gnome-text-editor for the comparison when missing; RUNS=<n> starts, 7 by default),
# then pause to ghost in the real window, streaming on and off (GHOST_RUNS=<n>, 10 by default).
# Each prints its goals next to its figures and adds them to $(BENCH_GOALS); the last step prints
# them all in one table.
BENCH_GOALS := $(abspath $(BUILD_DIR))/bench-goals.tsv
bench: build
	@: >"$(BENCH_GOALS)"
	@for b in $(BUILD_DIR)/bench_*; do echo "== $$b"; \
	  PLOTLOOM_BENCH_GOALS="$(BENCH_GOALS)" bash scripts/run-headless.sh $$b $(BENCH_ARGS); done
	@echo "== launch to visible window"; PLOTLOOM_BENCH_GOALS="$(BENCH_GOALS)" bash bench/launch_bench.sh $(BUILD_DIR)
	@echo "== pause to ghost"; PLOTLOOM_BENCH_GOALS="$(BENCH_GOALS)" bash scripts/run-headless.sh \
	  /usr/bin/python3 -B bench/pause_to_ghost_bench.py --binary $(BUILD_DIR)/plotloom
	@echo "== goals"; /usr/bin/python3 -B bench/goals_table.py "$(BENCH_GOALS)"

# docs/welcome-light.png and docs/welcome-dark.png, taken of the real window headless.
screenshots:
	@bash scripts/screenshots.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
