# Thin wrapper around CMake so that the two everyday commands stay short.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test demo bench clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

bench: build
	ctest --test-dir $(BUILD_DIR) -L bench --output-on-failure -V

clean:
	rm -rf $(BUILD_DIR)
