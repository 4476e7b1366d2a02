# The commands of a fresh Debian 12 machine (run as root):
#   make demo   installs, builds, runs an update on a simulated appliance
#   make test   installs, builds with ASan+UBSan, runs every test in the sim
SHELL := /bin/bash
JOBS ?= $(shell nproc)

# Debian packages the project builds, tests and simulates the appliance with.
PACKAGES := build-essential cmake ninja-build pkg-config git \
	libgtest-dev libgmock-dev libbenchmark-dev \
	libicu-dev libxml2-dev libdb1-compat libattr1-dev libcrypt-dev \
	libfuse3-dev fuse3 busybox sqlite3 libsqlite3-dev \
	util-linux fdisk mount e2fsprogs xz-utils tar coreutils procps psmisc time tzdata \
	clang-format clang libclang-rt-14-dev

.PHONY: deps build test demo bench fuzz fuzz-build clean format-check

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "installing: $$missing"; \
		export DEBIAN_FRONTEND=noninteractive; \
		apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

RELEASE := build/release

build: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_TESTS=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

# Builds only what the demo runs (its driver, the updater, the sim's own
# programs), then runs it in a fresh 8-partition flash appliance.
demo: deps
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_TESTS=ON >/dev/null
	cmake --build $(RELEASE) -j $(JOBS) --target qvx-demo
	QVX_BUILD_DIR=$(CURDIR)/$(RELEASE) sim/appliance --profile flash8 -- $(CURDIR)/$(RELEASE)/demo/qvx-demo

test: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON -DQVX_TESTS=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)

# Builds the fuzz targets with clang and libFuzzer (build/fuzz); CI runs it
# after the tests, since the test build compiles the same targets with gcc
# and would not notice a source clang refuses.
fuzz-build: deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DQVX_SANITIZE=ON -DQVX_WERROR=OFF -DQVX_FUZZ=ON -DQVX_TESTS=ON >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets

# Fuzzes every parser (tests/fuzz/README.md) for FUZZ_SECONDS each, one after
# the other, in a simulated appliance; FUZZ_TARGETS names a few instead.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: fuzz-build
	QVX_BUILD_DIR=$(CURDIR)/build/fuzz sim/appliance --profile flash8 -- \
		$(CURDIR)/tests/fuzz/run.sh $(CURDIR)/build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build

# The C++ files a change touches (against FORMAT_BASE, the last commit by
# default; untracked files count too) must stand as .clang-format lays them out.
FORMAT_BASE ?= HEAD
format-check: deps
	@files=$$( { git diff --name-only --diff-filter=d $(FORMAT_BASE) -- '*.cpp' '*.h'; \
		git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u); \
	if [ -z "$$files" ]; then echo "format-check: no C++ file changed"; exit 0; fi; \
	clang-format --style=file --dry-run --Werror $$files && echo "format-check: $$(echo $$files | wc -w) files as laid out"
