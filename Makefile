# The two commands a fresh machine needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: deps run build test test-tsan bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS)

# Only the application and the libraries it links: no test binaries.
run: deps
	@cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build/release -j $(JOBS) --target skelliper
	@build/release/app/skelliper $(ARGS)

test: deps
	@cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKELLIPER_SANITIZE=ON >/dev/null
	@cmake --build build/debug -j $(JOBS)
	@cd build/debug && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The modules whose tests are about threads (SKELLIPER_TSAN_MODULES), under ThreadSanitizer.
test-tsan: deps
	@cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKELLIPER_TSAN=ON >/dev/null
	@cmake --build build/tsan -j $(JOBS)
	@cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps --bench
	@cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKELLIPER_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@mkdir -p build/bench
	@scripts/run-benchmarks build/bench build/bench/results.json

clean:
	rm -rf build
