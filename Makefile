# The commands of a fresh Debian 12 machine (run as root):
#   make demo   installs, builds, runs an update on a simulated appliance
#   make test   installs, builds with ASan+UBSan, runs every test in the sim
SHELL := /bin/bash
JOBS ?= $(shell nproc)

# Debian packages the project builds, tests and simulates the appliance with.
PACKAGES := build-essential cmake ninja-build pkg-config git \
	libgtest-dev libgmock-dev libbenchmark-dev \
	libicu-dev libxml2-dev libdb1-compat libattr1-dev libcrypt-dev \
	libfuse3-dev fuse3 \
	util-linux fdisk mount e2fsprogs xz-utils tar coreutils procps time

.PHONY: deps build test demo bench clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "installing: $$missing"; \
		export DEBIAN_FRONTEND=noninteractive; \
		apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build/release -j $(JOBS)

test: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON >/dev/null
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build
