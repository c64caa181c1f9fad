# The two set-up commands: `make run` builds and starts the program, `make test` builds and runs
# every test. Both install missing Debian packages first. JOBS is how many compilers and tests
# run at once (all cores unless set).

PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: deps configure build run test test-asan test-tsan demo package windows test-windows fuzz soak bench clean

deps:
	@./scripts/install-deps

configure: deps
	cmake --preset $(PRESET) $(CMAKE_ARGS)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# The program alone, not the tests and benchmarks.
run: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target dorrin
	./$(BUILD_DIR)/dorrin

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# Releases are the same bytes for the same commit: file times in them are SOURCE_DATE_EPOCH, the
# time of the last commit unless it is set. cmake/source-date.cmake alone says so; the packing
# steps and CPack read it.

# The Debian package: $(BUILD_DIR)/dorrin_<version>_<arch>.deb, and SHA256SUMS-linux beside it
# (cmake/linux-sums.cmake).
# CPack gives the package's members the modes its files have: the umask's unless set here.
package: build
	umask 022 && cmake --build --preset $(PRESET) --target package

# The program against a simulated reservation service on this machine.
demo: configure
	BUILD_DIR=$(BUILD_DIR) ./scripts/demo

test-asan:
	$(MAKE) test PRESET=asan

test-tsan:
	$(MAKE) test PRESET=tsan

# The Windows program, cross-built with MinGW-w64 against libraries that scripts/windows-deps
# builds once from Debian's sources (long the first time, then reused from its cache folder).
# The prefix is the last line of its output: on a fresh machine apt's output comes before it.
WINDOWS_CONFIGURE = deps_out=$$(./scripts/windows-deps) && \
	prefix=$$(printf '%s\n' "$$deps_out" | tail -n 1) && \
	cmake --preset windows -DDORRIN_WINDOWS_PREFIX="$$prefix" $(CMAKE_ARGS)

# Signed when SIGN_PKCS12 and SIGN_PASSWORD_FILE name a key and the file of its password
# (SIGN_TIMESTAMP_URL, a time-stamp server); SIGNATURES=FOLDER attaches a release's detached
# signatures instead (SIGN_CA_FILE, the roots they are checked against). See
# cmake/windows-sign.cmake.
WINDOWS_SIGNING = DORRIN_SIGN_PKCS12="$(abspath $(SIGN_PKCS12))" \
	DORRIN_SIGN_PASSWORD_FILE="$(abspath $(SIGN_PASSWORD_FILE))" \
	DORRIN_SIGN_TIMESTAMP_URL="$(SIGN_TIMESTAMP_URL)" DORRIN_SIGNATURES="$(abspath $(SIGNATURES))" \
	DORRIN_SIGN_CA_FILE="$(abspath $(SIGN_CA_FILE))"

windows: deps
	$(WINDOWS_CONFIGURE)
	$(WINDOWS_SIGNING) cmake --build --preset windows -j $(JOBS) --target windows_dist

# The Windows tests, run under Wine in a throw-away prefix of the build folder.
test-windows: deps
	$(WINDOWS_CONFIGURE)
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS each (clang's libFuzzer with address and UB sanitizers;
# libclang-rt-dev is the runtime of the release's clang, whichever version that is).
FUZZ_SECONDS ?= 60
fuzz:
	@./scripts/install-deps clang libclang-rt-dev
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./fuzz/run build/fuzz $(FUZZ_SECONDS)

# The long run: SOAK_PASSES monitor passes against the local test service, leak-checked.
SOAK_PASSES ?= 10000
SOAK_WARMUP ?= 500
soak: configure
	cmake --build --preset $(PRESET) -j $(JOBS) --target soak
	./$(BUILD_DIR)/tests/soak --passes $(SOAK_PASSES) --warmup $(SOAK_WARMUP)

# One monitor pass in C++ and the same pass in Python over the same documents, one after the
# other; then WATCH_SECONDS of watching with the real window under Xvfb beside a Python poller.
WATCH_SECONDS ?= 60
bench: build
	./$(BUILD_DIR)/bench/pass_bench --benchmark_filter=BM_Pass --benchmark_repetitions=10 \
		--benchmark_report_aggregates_only=true
	mkdir -p $(BUILD_DIR)/bench/inputs
	./$(BUILD_DIR)/bench/pass_bench --write-inputs $(BUILD_DIR)/bench/inputs
	python3 bench/pass_bench.py $(BUILD_DIR)/bench/inputs
	./$(BUILD_DIR)/bench/window_watch --seconds $(WATCH_SECONDS)

clean:
	rm -rf build
