# make run  - install what is missing, configure, build and start Vorel
# make test - the same set-up plus the test-only packages, with warnings as errors and
#             each folder of the program's one library also linked on its own,
#             then the whole suite
# make test-sanitize - in a build folder of its own, with AddressSanitizer (leaks
#             included) and UndefinedBehaviorSanitizer: builds and runs the tests
#             without windows, the fuzz corpora and a few widget tests
# make test-fuzz-build - one fuzz driver built with clang for libFuzzer, run briefly
# make package - the same set-up and build, then a Debian package of the program
#             (vorel_<version>_<arch>.deb, in this folder); install it with
#             apt-get install ./vorel_*.deb
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
SANITIZE_BUILD_DIR ?= build-asan
FUZZ_BUILD_DIR ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test test-sanitize test-fuzz-build package deps test-deps build bench clean

deps:
	@scripts/install-deps.sh

# The tests also need packages the program does not (an SSH server for their own sshd).
test-deps:
	@scripts/install-deps.sh --tests

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program and what it loads at run time (the 3D page, the plugins: vorel depends on
# them), none of the tests.
run: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorel
	$(BUILD_DIR)/src/app/vorel

test: test-deps
	cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOREL_WERROR=ON \
		-DVOREL_CHECK_LINKS=ON $(CMAKE_FLAGS)
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && xvfb-run -a -s "-screen 0 1600x1000x24" \
		ctest --output-on-failure -j $(JOBS) --timeout 300

# Sanitized code runs slower: -O1 keeps it quick to build and to run, and line tables
# are all a report's stack needs. Warnings stay warnings here: GCC 12 warns of false
# uninitialised reads under AddressSanitizer; the ordinary build keeps -Werror.
# Leak stacks are unwound in full: outside libraries built without frame pointers
# would otherwise cut them short, before the library a suppression names.
SANITIZE_OPTIONS = \
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
		-DVOREL_SANITIZE=ON -DVOREL_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS) --target sanitize-tests
	cd $(SANITIZE_BUILD_DIR) && $(SANITIZE_OPTIONS) xvfb-run -a -s "-screen 0 1600x1000x24" \
		ctest --output-on-failure -j $(JOBS) --timeout 600 -L "sanitize|fuzz"

# The random fuzzing build (tests/fuzz/README.md) uses clang, which reads C++ a little
# differently from GCC: one driver is built that way, and runs briefly from its corpus,
# so that the build keeps compiling.
test-fuzz-build: test-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
		-DVOREL_SANITIZE=ON -DVOREL_LIBFUZZER=ON -DVOREL_WERROR=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target S3XmlFuzz
	mkdir -p $(FUZZ_BUILD_DIR)/found
	$(SANITIZE_OPTIONS) QT_QPA_PLATFORM=offscreen $(FUZZ_BUILD_DIR)/tests/fuzz/S3XmlFuzz \
		$(FUZZ_BUILD_DIR)/found tests/fuzz/corpus/s3-xml -runs=5000 -rss_limit_mb=2048 -timeout=10

# The package is built with the distribution's hardening flags (dpkg-buildflags).
# CPack installs the build into a folder of its own under /usr, strips the binaries and asks
# dpkg-shlibdeps for the libraries they need; the package is then moved out of the build
# folder, which `make clean` removes.
package: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVOREL_DISTRIBUTION_FLAGS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	rm -f $(BUILD_DIR)/vorel_*.deb
	cd $(BUILD_DIR) && cpack -G DEB
	mv $(BUILD_DIR)/vorel_*.deb .

bench: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vorel-bench vorel-bench-web
	@echo "vorel-bench is at $(BUILD_DIR)/bench/vorel-bench"

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(SANITIZE_BUILD_DIR) $(FUZZ_BUILD_DIR)
