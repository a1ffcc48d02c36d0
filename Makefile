# Plotloom: `make test` sets up a fresh Debian 12 machine, builds and runs every test headless.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test bench run clean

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

# Sets up like `make test`, then starts the application in the current desktop session.
run: build
	./$(BUILD_DIR)/plotloom

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b $(BENCH_ARGS); done

clean:
	rm -rf $(BUILD_DIR)
