# make run  - install what is missing, configure, build and start Vorel
# make test - the same set-up plus the test-only packages, with warnings as errors,
#             then the whole suite
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test deps test-deps build bench clean

deps:
	@scripts/install-deps.sh

# The tests also need packages the program does not (an SSH server for their own sshd).
test-deps:
	@scripts/install-deps.sh --tests

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and what it loads at run time (the 3D page), none of the tests.
run: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorel viewer3d
	$(BUILD_DIR)/src/app/vorel

test: test-deps
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREL_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && xvfb-run -a -s "-screen 0 1600x1000x24" \
		ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorel-bench viewer3d
	@echo "vorel-bench is at $(BUILD_DIR)/bench/vorel-bench"

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR)
