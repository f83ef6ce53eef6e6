# Thin driver around CMake. `make` builds the Release binary, `make test` builds and runs every test,
# `make demo` builds only the dorv program and runs it on the bundled example pair.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
# Extra configuration flags for every build directory (.ci/run: -DDORV_WERROR=ON).
DORV_CMAKE_FLAGS ?=

.PHONY: all build test demo install clean test-asan test-tsan

all: build

$(BUILD)/CMakeCache.txt:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(DORV_CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target dorv
	$(BUILD)/dorv examples/humanMito.fa examples/mouseMito.fa

install: build
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)

# Sanitizer builds: the whole test suite (unit, end-to-end and corpus replay tests) under
# AddressSanitizer + UndefinedBehaviorSanitizer (leak detection on), and under ThreadSanitizer.  The first report ends
# the test that made it (halt_on_error) and so fails the target.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SAN_ENV_ASAN = ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
SAN_ENV_TSAN = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# ThreadSanitizer cannot map its shadow memory under high address-space randomisation: run the
# tests without randomisation where the system allows it.
NO_ASLR = $(shell setarch $$(uname -m) -R true >/dev/null 2>&1 && echo setarch $$(uname -m) -R)

test-asan:
	$(CMAKE) -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORV_SANITIZE=address,undefined $(DORV_CMAKE_FLAGS)
	$(CMAKE) --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SAN_ENV_ASAN) ctest --output-on-failure -j $(JOBS)

test-tsan:
	$(CMAKE) -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORV_SANITIZE=thread $(DORV_CMAKE_FLAGS)
	$(CMAKE) --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && $(SAN_ENV_TSAN) $(NO_ASLR) ctest --output-on-failure -j $(JOBS)
