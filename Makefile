# Plotloom: `make test` sets up a fresh Debian 12 machine, builds and runs every test headless.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test sanitize bench run screenshots fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR)

# TEST=<regex> runs only the tests whose names match.
test: build
	@bash scripts/run-headless.sh ctest --test-dir $(BUILD_DIR) --output-on-failure -j2 $(if $(TEST),-R '$(TEST)')

# The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer (not run by CI).
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer"
	cmake --build build-asan
	@ASAN_OPTIONS=detect_leaks=0 bash scripts/run-headless.sh ctest --test-dir build-asan --output-on-failure -LE 'e2e' $(if $(TEST),-R '$(TEST)')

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
# gedit and gnome-text-editor for the comparison when missing; RUNS=<n> starts, 7 by default).
bench: build
	@for b in $(BUILD_DIR)/bench_*; do echo "== $$b"; bash scripts/run-headless.sh $$b $(BENCH_ARGS); done
	@echo "== launch to visible window"; bash bench/launch_bench.sh $(BUILD_DIR)

# docs/welcome-light.png and docs/welcome-dark.png, taken of the real window headless.
screenshots:
	@bash scripts/screenshots.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
