# The two set-up commands: `make run` builds and starts the program, `make test` builds and runs
# every test. Both install missing Debian packages first.

PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps configure build run test test-asan test-tsan demo package clean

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

# The Debian package: $(BUILD_DIR)/dorrin_<version>_<arch>.deb
package: build
	cmake --build --preset $(PRESET) --target package

# The program against a simulated reservation service on this machine.
demo: configure
	BUILD_DIR=$(BUILD_DIR) ./scripts/demo

test-asan:
	$(MAKE) test PRESET=asan

test-tsan:
	$(MAKE) test PRESET=tsan

clean:
	rm -rf build
