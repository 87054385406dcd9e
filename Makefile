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
# `make test` runs each fuzz target this long on its seeds.
TEST_FUZZ_SECONDS ?= 5
# The inner loop's build (`make check DIR=...`).
CHECK_BUILD ?= build-check
# Whole builds compile each target's files in batches (cmake/quorvel.cmake,
# QUORVEL_UNITY); the inner loop's build (`make check`) does not.
WHOLE = -DQUORVEL_UNITY=ON
# A new build folder is made for Ninja; one made before keeps its generator.
GENERATOR = $(if $(wildcard $(1)/CMakeCache.txt),,-G Ninja)
# The WebAssembly build of the core (Emscripten) and where it writes the page.
WEB_BUILD ?= build-wasm
WEB_PAGE ?= $(BUILD)/web
# Emscripten's JavaScript step needs Debian's node modules; its own CMake
# wrapper would run the tests with a Node flag that Node 20 refuses, so the
# toolchain file is named here and tests run under plain node.
WEB_ENV = NODE_PATH=/usr/share/nodejs
WEB_NINJA ?= -j$(JOBS)
WEB_NICE ?=
WEB_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=Release $(WHOLE) \
  -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR=$(shell command -v node) -DQUORVEL_WEB_PAGE=$(abspath $(WEB_PAGE))
# The sanitizer builds carry their options on the tests themselves
# (cmake/quorvel.cmake), so that a finding fails the test that met it.
# GCC leaves float-to-int overflow out of "undefined", so the ASan build
# names it too. A report raised while the process exits can deadlock
# against the leak check: the timeout turns such a hang into a failed test.
# Line tables for readable reports, and optimised enough to run in time.
SANITIZE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WHOLE) \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1"
ASAN_CONFIGURE = cmake -S . -B $(ASAN_BUILD) $(SANITIZE_FLAGS) -DQUORVEL_LONGEST_FIRST=ON \
  -DQUORVEL_SANITIZE=address,undefined,float-cast-overflow $(CMAKE_FLAGS)
TSAN_CONFIGURE = cmake -S . -B $(TSAN_BUILD) $(SANITIZE_FLAGS) $(BESIDE) -DQUORVEL_SANITIZE=thread \
  -DQUORVEL_TEST_FOLDERS="core/cloud;core/cloud/hall;core/timeline;core/sync;core/reactions;core/room;app/tallies;serve" $(CMAKE_FLAGS)
FUZZ_CONFIGURE = cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WHOLE) $(BESIDE) -DQUORVEL_FUZZ=ON -DQUORVEL_SANITIZE=address,undefined
# In `make test` the five builds run side by side. The ASan build has twice
# the work of any other and its longest file (the hall service's, minutes
# alone) is the critical path, so it sets the pace: it starts its longest
# files first (QUORVEL_LONGEST_FIRST) and ASAN_JOBS compiles at once, which
# is enough to end the rest before that file; the others, TEST_BUILD_JOBS
# each, in the build files' plain order, at a lower priority (TEST_NICE), so
# that they take the cores the ASan build leaves idle instead of sharing
# every core with it. Together they keep the cores busy without filling the
# memory: the builds' largest compiles take gigabytes each, and started all
# at once they did (the kernel ended one). The test runs keep the normal
# priority: their bounds are measured on the wall clock.
TEST_BUILD_JOBS ?= $(shell echo $$(( ($(JOBS) + 4) / 5 )))
TEST_NINJA = -j$(TEST_BUILD_JOBS)
ASAN_JOBS ?= $(shell echo $$(( ($(JOBS) + 1) / 2 )))
ASAN_NINJA = -j$(ASAN_JOBS)
TEST_NICE ?= nice -n 10
BESIDE = -DQUORVEL_LONGEST_FIRST=OFF
# Test runs keep their temporary files in memory (scripts/on-tmpfs).
CTEST = scripts/on-tmpfs ctest --output-on-failure -j$(JOBS)

.PHONY: deps configure build test demo clean fuzz format format-check check \
  test-plain test-asan test-tsan test-fuzz test-web test-browser web web-configure web-test web-browser-deps

deps:
	@scripts/deps

configure: deps
	cmake -S . -B $(BUILD) $(call GENERATOR,$(BUILD)) -DCMAKE_BUILD_TYPE=Release $(WHOLE) -DQUORVEL_LONGEST_FIRST=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Every check at once: the format, the plain build and its tests, the unit
# tests under ASan+UBSan, the cloud layer's tests under TSan, and every fuzz
# target for a few seconds. Each part's output is shown whole when it ends;
# the first part that fails stops none of the others, and `make test`
# fails naming it.
test: deps
	@scripts/test-all "$(MAKE)" format-check test-plain test-asan test-tsan test-fuzz test-web
	$(MAKE) --no-print-directory test-browser

# The plain build's tests run as soon as their binaries exist; the
# benchmarks and tools build meanwhile.
test-plain:
	cmake -S . -B $(BUILD) $(call GENERATOR,$(BUILD)) -DCMAKE_BUILD_TYPE=Release $(WHOLE) $(BESIDE) $(CMAKE_FLAGS)
	$(TEST_NICE) cmake --build $(BUILD) --target quorvel_tests -- $(TEST_NINJA)
	@echo "== the tests (plain build)"
	$(CTEST) --test-dir $(BUILD) -LE web --output-log $(BUILD)/ctest.log & ctest=$$!; \
	  $(TEST_NICE) cmake --build $(BUILD) -- $(TEST_NINJA); built=$$?; wait $$ctest && exit $$built

test-asan:
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) --target quorvel_tests -- $(ASAN_NINJA)
	@echo "== the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	$(CTEST) --test-dir $(ASAN_BUILD) -LE web --timeout 600 --output-log $(ASAN_BUILD)/ctest.log

test-tsan:
	$(TSAN_CONFIGURE)
	$(TEST_NICE) cmake --build $(TSAN_BUILD) --target quorvel_tests -- $(TEST_NINJA)
	@echo "== the cloud layer's and the hall service's tests under ThreadSanitizer"
	$(CTEST) --test-dir $(TSAN_BUILD) --timeout 600 -L "cloud|sync|reactions|room|serve" \
	  --output-log $(TSAN_BUILD)/ctest.log

# The core's tests on the WebAssembly build under Node, and the page that
# the browser test (after the others: it needs the plain build's `quorvel`)
# opens.
test-web:
	$(MAKE) --no-print-directory web-test web-browser-deps WEB_NINJA="$(TEST_NINJA)" WEB_NICE="$(TEST_NICE)" \
	  CMAKE_FLAGS="$(BESIDE) $(CMAKE_FLAGS)"

test-browser:
	$(CTEST) --test-dir $(BUILD) -L web --output-log $(BUILD)/ctest-web.log

test-fuzz:
	$(FUZZ_CONFIGURE)
	$(TEST_NICE) cmake --build $(FUZZ_BUILD) --target fuzzers -- $(TEST_NINJA)
	@echo "== every fuzz target for $(TEST_FUZZ_SECONDS) s on its seeds"
	fuzz/run $(FUZZ_BUILD) $(TEST_FUZZ_SECONDS)

# The inner loop: the tests of one folder (DIR, a path under tests/, or
# several: DIR="core/board;core/reactions"), in a build of their own that keeps
# everything else it built for the next time.
check:
	@[ -n "$(DIR)" ] || { echo 'make check DIR=FOLDER (a folder under tests/, such as DIR=core/reactions)' >&2; exit 2; }
	@grep -qxF 'QUORVEL_TEST_FOLDERS:STRING=$(DIR)' $(CHECK_BUILD)/CMakeCache.txt 2>/dev/null || \
	  cmake -S . -B $(CHECK_BUILD) $(call GENERATOR,$(CHECK_BUILD)) -DCMAKE_BUILD_TYPE=Release \
	    -DQUORVEL_TEST_FOLDERS="$(DIR)" $(CMAKE_FLAGS) >/dev/null
	cmake --build $(CHECK_BUILD) -j$(JOBS) --target quorvel_tests
	$(CTEST) --test-dir $(CHECK_BUILD)

# The style of .clang-format: `format` applies it, `format-check` (part of
# `test`) fails on any file it would change.
format: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 -i

format-check: deps
	@scripts/format-check

# libFuzzer targets (clang), each run for FUZZ_SECONDS seconds; non-zero
# exit on any finding (fuzz/README.md).
fuzz: deps
	$(FUZZ_CONFIGURE)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzzers
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The attendee's page: the core compiled to WebAssembly, with index.html,
# the module and the scenes and pictures, in $(WEB_PAGE).
web-configure: deps
	$(WEB_ENV) cmake -S . -B $(WEB_BUILD) $(WEB_FLAGS) $(CMAKE_FLAGS)

web: web-configure
	$(WEB_ENV) cmake --build $(WEB_BUILD) -j$(JOBS) --target quorvel_web_page

# The behaviour tests that need no Linux piece, on the WebAssembly build
# under Node, and the page's module loading every bundled scene.
web-test: web-configure
	$(WEB_ENV) $(WEB_NICE) cmake --build $(WEB_BUILD) -- $(WEB_NINJA)
	ctest --test-dir $(WEB_BUILD) --output-on-failure -j$(JOBS)

# The browser test's node modules (puppeteer-core, pinned in
# tests/web/package-lock.json; it downloads no browser).
web-browser-deps: deps
	cd tests/web && npm ci --ignore-scripts --no-audit --no-fund

# Only the app itself: the demo needs no test or benchmark.
demo: configure
	cmake --build $(BUILD) -j$(JOBS) --target quorvel
	$(BUILD)/quorvel demo --database $(BUILD)/demo.db

clean:
	rm -rf $(BUILD) $(WEB_BUILD)
