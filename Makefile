# The two set-up commands: `make run` builds and starts the program, `make test` builds and runs
# every test. Both install missing Debian packages first.

PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps configure build run test test-asan test-tsan demo clean fuzz soak

deps:
	@./scripts/install-deps

configure: deps
	cmake --preset $(PRESET) $(CMAKE_ARGS)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	./$(BUILD_DIR)/dorrin

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The program against a simulated reservation service on this machine.
demo: configure
	BUILD_DIR=$(BUILD_DIR) ./scripts/demo

test-asan:
	$(MAKE) test PRESET=asan

test-tsan:
	$(MAKE) test PRESET=tsan

# Every fuzz target for FUZZ_SECONDS each (clang's libFuzzer with address and UB sanitizers).
FUZZ_SECONDS ?= 60
fuzz:
	@./scripts/install-deps clang libclang-rt-14-dev
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./fuzz/run build/fuzz $(FUZZ_SECONDS)

# The long run: SOAK_PASSES monitor passes against the local test service, leak-checked.
SOAK_PASSES ?= 10000
SOAK_WARMUP ?= 500
soak: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target soak
	./$(BUILD_DIR)/tests/soak --passes $(SOAK_PASSES) --warmup $(SOAK_WARMUP)

clean:
	rm -rf build
