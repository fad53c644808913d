# The two commands a fresh machine needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
ARGS ?=
FUZZ_SECONDS ?= 60

# Another compiler, e.g. `make test CXX=clang++`, builds in a folder of its own (build/debug-clang++).
ifeq ($(origin CXX),command line)
ifeq ($(origin CC),command line)
COMPILER_CC := $(CC)
else
COMPILER_CC := $(if $(findstring clang++,$(CXX)),$(subst clang++,clang,$(CXX)),$(subst g++,gcc,$(CXX)))
endif
COMPILER := -$(notdir $(CXX))
COMPILER_FLAGS := -DCMAKE_CXX_COMPILER=$(CXX) -DCMAKE_C_COMPILER=$(COMPILER_CC)
endif

.PHONY: deps run build test test-tsan libraries fuzz benchmarks bench clean

# Clang comes with the fuzzing packages, so a Clang build on a fresh machine finds it.
deps:
	@scripts/install-deps $(if $(findstring clang,$(CXX)),--fuzz)

build: deps
	@cmake -S . -B build/release$(COMPILER) -G Ninja -DCMAKE_BUILD_TYPE=Release $(COMPILER_FLAGS) >/dev/null
	@cmake --build build/release$(COMPILER) -j $(JOBS)

# Only the application and the libraries it links: no test binaries.
run: deps
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS) --target skelliper
	@build/release/app/skelliper $(ARGS)

test: deps
	@cmake -S . -B build/debug$(COMPILER) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKELLIPER_SANITIZE=ON $(COMPILER_FLAGS) >/dev/null
	@cmake --build build/debug$(COMPILER) -j $(JOBS)
	@cd build/debug$(COMPILER) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The modules whose tests are about threads (SKELLIPER_TSAN_MODULES), under ThreadSanitizer.
test-tsan: deps
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKELLIPER_TSAN=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j $(JOBS)

# The libraries alone, no tests and no app: `make libraries CXX=clang++` is the second compiler's check.
libraries: deps
	@cmake -S . -B build/libraries$(COMPILER) -G Ninja -DCMAKE_BUILD_TYPE=Debug $(COMPILER_FLAGS) >/dev/null
	@cmake --build build/libraries$(COMPILER) -j $(JOBS) --target libraries

# Each reader of outside input under libFuzzer for FUZZ_SECONDS; what fails lands in fuzz/regressions/.
fuzz: deps
	@scripts/install-deps --fuzz
	@cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 \
		-DCMAKE_CXX_COMPILER=clang++-14 -DSKELLIPER_FUZZ=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS) --target fuzz-all
	@scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# Every benchmark program (and the app the launch benchmark starts), built and not run: CI builds this.
benchmarks:
	@scripts/install-deps --bench
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELLIPER_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS) --target benchmarks

bench: benchmarks
	@scripts/run-benchmarks build/bench build/bench/results.json

clean:
	rm -rf build
