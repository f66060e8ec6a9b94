# Harmovanta: the commands a developer types.
#   make run     install what is missing, build the player and the stand-ins
#                (build: nothing else), start the player (and the stand-ins
#                on 127.0.0.1: web service on 47080, rendezvous on
#                42428/42429, each if its port is free; the ones it started
#                stop when the player ends)
#   make test    install what is missing, build the tests (build-test: the
#                Checked type, optimised without debug information, no
#                benchmarks), run every test (CTest)
#   make bench   build in Release and run every benchmark
#   make asan    run the tests under AddressSanitizer + UBSan
#   make tsan    run the tests under ThreadSanitizer
#   make format  clang-format the sources
#   make p2p-fuzz  a million hostile datagrams into the peer-to-peer library
#                  under AddressSanitizer
#   make thread-check  clang's thread-safety analysis over the core's and
#                      the desktop's annotated sources, warnings as errors

JOBS ?= $(shell nproc)
CTEST_FLAGS ?=

.PHONY: all deps build build-test run screenshots test bench asan tsan p2p-fuzz thread-check format clean

all: build

deps:
	./scripts/install-deps

# configure-and-build <dir> <cmake arguments> [<targets>]: every target
# when none is named
define build_in
	cmake -S . -B $(1) -G Ninja $(2) >/dev/null
	cmake --build $(1) -j $(JOBS) $(if $(3),--target $(3))
endef

# What `make run` starts: the player and the two stand-ins (and what they
# link). The test programs and benchmarks are built by `make test` and
# `make bench` in trees of their own.
PLAYER_TARGETS = harmovanta webservice_server rendezvous_server
# What the screenshot scripts run besides: the corpus and catalogue
# generators, the test sound device and microphone, a headless device, and
# the metadata editor's offscreen journey (its grab is one of the shots).
SCREENSHOT_TARGETS = $(PLAYER_TARGETS) import_corpus identify_catalogue \
	alsa_pacer hv_fake_microphone sync_peer metadata_tests

build: deps
	$(call build_in,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo,$(PLAYER_TARGETS))

run: build
	./scripts/run-player build

screenshots: deps
	$(call build_in,build,-DCMAKE_BUILD_TYPE=RelWithDebInfo,$(SCREENSHOT_TARGETS))
	./scripts/screenshots build
	./scripts/screenshots-sync build

build-test: deps
	$(call build_in,build-test,-DCMAKE_BUILD_TYPE=Checked -DHARMOVANTA_BENCHMARKS=OFF)

test: build-test
	ctest --test-dir build-test --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

bench: deps
	$(call build_in,build-release,-DCMAKE_BUILD_TYPE=Release)
	./scripts/run-benchmarks build-release/bench

asan: deps
	$(call build_in,build-asan,-DCMAKE_BUILD_TYPE=Debug -DHARMOVANTA_SANITIZE=address -DHARMOVANTA_BENCHMARKS=OFF)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# The cases the TSan run leaves out. One runs a Qt file dialog, whose
# constructor starts Qt's own thread (QFileInfoGatherer); that thread and the
# GUI thread move Qt's list of posted events under a Qt mutex that
# ThreadSanitizer cannot see, inside a Qt function with no exported name, so
# no narrow suppression can match it. None of our code runs on that thread.
# The same holds for the scripts that run the whole program under Xvfb,
# where Qt starts its D-Bus connection thread at the window's creation (the
# thread's name is all a report could be told by, and suppressions cannot
# match it); the program's own threads in those journeys run under TSan in
# the MissingFolder and UnplayableRun cases. They run in every other build.
TSAN_EXCLUDE = ^(Notifications\.TheFolderDialogOpensOnTheMusicFolder|missing_music_folder_.*|unplayable_run_real_program)$$

tsan: deps
	$(call build_in,build-tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARMOVANTA_SANITIZE=thread -DHARMOVANTA_BENCHMARKS=OFF)
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/cmake/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -E '$(TSAN_EXCLUDE)' $(CTEST_FLAGS)

p2p-fuzz: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARMOVANTA_SANITIZE=address >/dev/null
	cmake --build build-asan -j $(JOBS) --target p2plib_tests
	P2P_FUZZ_DATAGRAMS=1000000 build-asan/p2plib/p2plib_tests --gtest_filter='P2pFuzz.*'

# Only configures (clang, for its compile commands) and checks syntax: nothing
# is compiled to objects.
thread-check:
	cmake -S . -B build-thread-check -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DHARMOVANTA_BENCHMARKS=OFF >/dev/null
	./scripts/thread-check build-thread-check $(JOBS)

format:
	git ls-files '*.c' '*.h' '*.cpp' | xargs clang-format -i

clean:
	rm -rf build build-test build-release build-asan build-tsan build-thread-check
