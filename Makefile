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
# A sanitizer finding fails the test that met it; UndefinedBehaviorSanitizer
# would otherwise only print and go on. GCC leaves float-to-int overflow
# out of "undefined", so the ASan build names it too. A report raised while
# the process exits can deadlock against the leak check: the timeout turns
# such a hang into a failed test.
SANITIZER_ENV = UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/sanitizers/tsan.supp"
# The test binaries of a configured build dir (the others are not needed).
test_targets = $$(ninja -C $(1) -t targets all | sed -n '/^cmake_/d; s/^\([a-z_]*_test\): phony$$/\1/p')
# Ninja builds a list of targets side by side (CMake's makefiles build them
# one after the other); line tables for readable reports, and optimised
# enough to run in time.
SANITIZE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"

.PHONY: deps build test demo clean fuzz

deps:
	@scripts/deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	@echo "== the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	cmake -S . -B $(ASAN_BUILD) $(SANITIZE_FLAGS) -DQUORVEL_SANITIZE=address,undefined,float-cast-overflow \
	  $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target $(call test_targets,$(ASAN_BUILD))
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS) --timeout 600
	@echo "== the cloud layer's tests under ThreadSanitizer"
	cmake -S . -B $(TSAN_BUILD) $(SANITIZE_FLAGS) -DQUORVEL_SANITIZE=thread \
	  -DQUORVEL_TEST_FOLDERS="platform/cloud;sync;reactions;room;app/tallies" $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(call test_targets,$(TSAN_BUILD))
	$(SANITIZER_ENV) ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS) --timeout 600 \
	  -L "cloud|sync|reactions|room"

# libFuzzer targets (clang), each run for FUZZ_SECONDS seconds; non-zero
# exit on any finding (fuzz/README.md).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON -DQUORVEL_SANITIZE=address,undefined
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzzers
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

demo: build
	$(BUILD)/quorvel demo --database $(BUILD)/demo.db

clean:
	rm -rf $(BUILD)
