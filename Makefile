# The front doors. `make demo` and `make test` install what is missing
# (scripts/deps), configure, build, then run.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Where the sanitizer builds of `make test` and the fuzz build live.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# The sanitizer builds carry their options on the tests themselves
# (cmake/quorvel.cmake), so that a finding fails the test that met it.
# GCC leaves float-to-int overflow out of "undefined", so the ASan build
# names it too. A report raised while the process exits can deadlock
# against the leak check: the timeout turns such a hang into a failed test.
# Line tables for readable reports, and optimised enough to run in time.
SANITIZE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"

.PHONY: deps configure build test demo clean fuzz format format-check

deps:
	@scripts/deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: format-check build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@echo "== the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	cmake -S . -B $(ASAN_BUILD) $(SANITIZE_FLAGS) -DQUORVEL_SANITIZE=address,undefined,float-cast-overflow \
	  $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target quorvel_tests
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS) --timeout 600
	@echo "== the cloud layer's and the hall service's tests under ThreadSanitizer"
	cmake -S . -B $(TSAN_BUILD) $(SANITIZE_FLAGS) -DQUORVEL_SANITIZE=thread \
	  -DQUORVEL_TEST_FOLDERS="platform/cloud;timeline;sync;reactions;room;app/tallies;serve" $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target quorvel_tests
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS) --timeout 600 \
	  -L "cloud|sync|reactions|room|serve"

# The style of .clang-format: `format` applies it, `format-check` (part of
# `test`) fails on any file it would change.
format: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 -i

format-check: deps
	@scripts/format-check

# libFuzzer targets (clang), each run for FUZZ_SECONDS seconds; non-zero
# exit on any finding (fuzz/README.md).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON -DQUORVEL_SANITIZE=address,undefined
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzzers
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Only the app itself: the demo needs no test or benchmark.
demo: configure
	cmake --build $(BUILD) -j$(JOBS) --target quorvel
	$(BUILD)/quorvel demo --database $(BUILD)/demo.db

clean:
	rm -rf $(BUILD)
