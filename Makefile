# Tavelin: build on Debian with mingw-w64, run and test under Wine.
BUILD ?= build
JOBS ?= 2

.PHONY: all build test run bench setup clean resources dist test-dist

all: build

setup:
	@tools/setup

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# A test that fails is run once more; one that passes only then fails the
# run (tools/test lists it with its first output) unless Wine had failed to
# start it the first time or it stands in tests/quarantine.txt.
test: build
	tools/wine-env $(BUILD) tools/test $(BUILD) -j $(JOBS)

# Only what tools/run starts: the remote and the simulated player. Test
# programs and benchmarks wait for `make build` or `make test`.
run: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target tavelin tavelin-player -j $(JOBS)
	tools/run $(BUILD)

bench: build
	tools/wine-env $(BUILD) tools/bench $(BUILD)

# Redraws the files of resources/ with the generator, run under Wine.
resources: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target resgen -j $(JOBS)
	tools/wine-env $(BUILD) wine $(BUILD)/bin/resgen.exe resources

clean:
	rm -rf $(BUILD)

# Release packaging: a portable zip and a per-user installer in build/dist.
dist: build
	tools/dist/make-dist $(BUILD)

test-dist: dist
	tools/wine-env $(BUILD) tools/dist/test-dist $(BUILD)
