# Selvane: `make run` builds and starts the application (the program and its
# helper only), `make test` builds everything and runs the tests.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build app run test test-asan bench clean

setup:
	./scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	@# Let automoc look at newly added headers again.
	rm -f $(BUILD)/*_autogen/timestamp $(BUILD)/tests/*_autogen/timestamp

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program, its decoding helpers and its manual page, without the tests.
app: configure
	cmake --build $(BUILD) -j $(JOBS) --target selvane selvane-decode selvane-decode-documents selvane_manpage

run: app
	./$(BUILD)/selvane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSELVANE_SANITIZE=ON $(CMAKE_FLAGS)
	rm -f $(BUILD_ASAN)/*_autogen/timestamp $(BUILD_ASAN)/tests/*_autogen/timestamp
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Debian package (CPack), in $(BUILD): selvane_<version>_<arch>.deb. It
# holds only what `cmake --install` puts in place, so the tests are not built.
.PHONY: package
package: app
	cd $(BUILD) && cpack

bench: setup
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVANE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	./bench/run build-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-bench
