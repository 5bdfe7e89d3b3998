# Front door of the build. Release build in build/, sanitizer builds beside it.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
# EXE names the engine's binary; CXX, when given on the command line or in
# the environment, picks the compiler of every build folder.
EXE ?= ostrel
PREFIX ?= /usr/local
DESTDIR ?=

CONFIG_FLAGS := -DOSTREL_EXE=$(EXE)
ifneq ($(origin CXX),default)
CONFIG_FLAGS += -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all run test test-asan test-tsan test-portable test-debug fuzz fuzz-smoke fuzz-coverage bench bench-perft bench-eval bench-tt bench-nnue net format format-check clean install FORCE

all: build/Makefile
	$(CMAKE) --build build -j $(JOBS)

# Each build folder remembers the settings it was configured with and is
# configured again when they change; the stamp's time only moves then.
%/make-settings: FORCE
	@mkdir -p $*
	@echo '$(CONFIG_FLAGS)' | cmp -s - $@ || echo '$(CONFIG_FLAGS)' > $@

build/Makefile: build/make-settings
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release $(CONFIG_FLAGS)
	@touch $@

run: all
	./build/$(EXE)

# The engine, ostrel-tool, the default book and the manual page, under
# $(DESTDIR)$(PREFIX).
install: all
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build --prefix "$(PREFIX)"

test: all
	cd build && ctest $(CTEST_FLAGS)

build-asan/Makefile: build-asan/make-settings
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=ON $(CONFIG_FLAGS)
	@touch $@

test-asan: build-asan/Makefile
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS)

build-debug/Makefile: build-debug/make-settings
	$(CMAKE) -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON $(CONFIG_FLAGS)
	@touch $@

# Assertions on (no NDEBUG: board consistency after every make and undo,
# square ranges, moves entering the board) under ASan and UBSan.
test-debug: build-debug/Makefile
	$(CMAKE) --build build-debug -j $(JOBS)
	cd build-debug && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest $(CTEST_FLAGS)

build-tsan/Makefile: build-tsan/make-settings
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TSAN=ON $(CONFIG_FLAGS)
	@touch $@

# Concurrency tests only: their names contain "Concurrent". GCC 12's
# ThreadSanitizer cannot map its shadow memory under the wider address
# randomisation of newer kernels, so it runs with randomisation off.
NOASLR := $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)
test-tsan: build-tsan/Makefile
	$(NOASLR) $(CMAKE) --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 $(NOASLR) ctest $(CTEST_FLAGS) -R Concurrent

build-portable/Makefile: build-portable/make-settings
	$(CMAKE) -S . -B build-portable -DCMAKE_BUILD_TYPE=Release -DOSTREL_NATIVE=OFF $(CONFIG_FLAGS)
	@touch $@

# The same tests on a build without BMI2 (portable bit-extract fallback).
test-portable: build-portable/Makefile
	$(CMAKE) --build build-portable -j $(JOBS)
	cd build-portable && ctest $(CTEST_FLAGS)

# libFuzzer targets (tests/fuzz) under ASan and UBSan, built by clang in
# build-fuzz/. FUZZ_SECONDS=N runs each target for N seconds afterwards,
# FUZZ_JOBS of them at once; tools/fuzz.sh tells the rest.
FUZZ_JOBS ?= 2
FUZZ_CLANG ?= CC=clang CXX=clang++
build-fuzz/Makefile:
	$(FUZZ_CLANG) $(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
	  -DOSTREL_TESTS=OFF -DOSTREL_DEFAULT_BOOK=OFF

fuzz: build-fuzz/Makefile
	$(CMAKE) --build build-fuzz -j $(JOBS)
ifdef FUZZ_SECONDS
	FUZZ_JOBS=$(FUZZ_JOBS) tools/fuzz.sh build-fuzz $(FUZZ_SECONDS)
endif

# Thirty seconds per target from its seed corpus alone.
fuzz-smoke: build-fuzz/Makefile
	$(CMAKE) --build build-fuzz -j $(JOBS)
	FUZZ_JOBS=$(FUZZ_JOBS) tools/fuzz.sh --smoke build-fuzz 30

build-fuzz-coverage/Makefile:
	$(FUZZ_CLANG) $(CMAKE) -S . -B build-fuzz-coverage -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
	  -DOSTREL_FUZZ_COVERAGE=ON -DOSTREL_TESTS=OFF -DOSTREL_DEFAULT_BOOK=OFF

# Line coverage of each target's sources by the corpus in build-fuzz/fuzz.
fuzz-coverage: build-fuzz-coverage/Makefile
	$(CMAKE) --build build-fuzz-coverage -j $(JOBS)
	tools/fuzz-coverage.sh build-fuzz-coverage build-fuzz

bench: all
	./build/ostrel-tool bench

bench-perft: all
	./build/ostrel-tool bench-perft

bench-eval: all
	./build/ostrel-tool bench-eval

bench-tt: all
	./build/ostrel-tool bench-tt

bench-nnue: all
	./build/ostrel-tool bench-nnue

# Reproduces the default network from scratch, generation by generation of
# self-play and training (hours; data/nnue/README.md has the recipe and the
# time it takes). `DATA=DIR make net` trains from existing self-play files.
net:
	bash tools/make-net.sh

CLANG_FORMAT ?= clang-format
FORMAT_FILES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h')

format:
	@$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check:
	@$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_FILES)

clean:
	rm -rf build build-asan build-debug build-tsan build-portable build-fuzz build-fuzz-coverage
