# Selvane: `make run` builds and starts the application (the program and its
# helpers only), `make test` builds everything and runs the tests.
BUILD ?= build
BUILD_ASAN ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build app run test build-asan test-asan bench clean

setup:
	./scripts/setup

# $(call cmake_configure,FOLDER,FLAGS) runs CMake on FOLDER only when it has
# not been configured yet, or was configured here with other FLAGS (kept in
# FOLDER/.make-cmake-flags once CMake succeeded). Otherwise the build runs
# CMake again by itself when it has to: a CMakeLists.txt changed, or a source
# was added or removed (the source folders are globbed with CONFIGURE_DEPENDS).
same_text = $(and $(findstring x$(1)x,x$(2)x),$(findstring x$(2)x,x$(1)x))
shell_quoted = '$(subst ','\'',$(1))'
cmake_configured = $(and $(wildcard $(1)/build.ninja),$(call same_text,$(strip $(2)),$(strip $(file < $(1)/.make-cmake-flags))))
cmake_configure = $(if $(call cmake_configured,$(1),$(2)),@echo "$(1): already configured with these flags",cmake -S . -B $(1) -G Ninja $(2) && printf '%s\n' $(call shell_quoted,$(strip $(2))) > $(1)/.make-cmake-flags)

configure: setup
	$(call cmake_configure,$(BUILD),$(CMAKE_FLAGS))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program, its decoding helpers and its manual page, without the tests.
app: configure
	cmake --build $(BUILD) -j $(JOBS) --target selvane selvane-decode selvane-decode-documents selvane-supervisor selvane_manpage

run: app
	./$(BUILD)/selvane

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

build-asan: setup
	$(call cmake_configure,$(BUILD_ASAN),-DCMAKE_BUILD_TYPE=Debug -DSELVANE_SANITIZE=ON $(CMAKE_FLAGS))
	cmake --build $(BUILD_ASAN) -j $(JOBS)

test-asan: build-asan
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The Debian package (CPack), in $(BUILD): selvane_<version>_<arch>.deb. It
# holds only what `cmake --install` puts in place, so the tests are not built.
.PHONY: package
package: app
	cd $(BUILD) && cpack

bench: setup
	$(call cmake_configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DSELVANE_BENCH=ON)
	cmake --build build-bench -j $(JOBS)
	./bench/run build-bench

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) build-bench
