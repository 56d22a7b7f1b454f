# Thin wrapper around CMake so that the two everyday commands stay short.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test test-sanitize fuzz demo bench soak clean install picture lint format packages-build \
        packages-test packages-fuzz packages-lint windows windows-zip test-windows packages-windows

all: build

# The Debian packages each everyday command needs, installed when missing.
packages-build:
	@tools/ensure-packages build

packages-test:
	@tools/ensure-packages test

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: packages-build $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The tests' packages may have come after the first configuration: configure
# again so that the test programs are there.
test: packages-test packages-build $(BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(BUILD_DIR) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) -j $(JOBS) --output-on-failure

# vexoctrl against the simulated box and the sample radio, switched on, on a
# copy of the sample data in $(BUILD_DIR)/demo (its working directory too, so
# that undo.flx lands in the list); the checkout stays clean and the simulator
# ends with the program.
DEMO_SIM_OPTIONS ?= --radio-on --eeprom=data/sim/sample_radio.flx

demo: build
	@tools/demo $(BUILD_DIR) $(DEMO_SIM_OPTIONS)

# Into $(PREFIX) (and under $(DESTDIR) when it is set, as packagers do).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# doc/browser.png, the README's picture, drawn from the real program's screen.
PICTURE_FONT ?= /usr/share/consolefonts/Uni2-VGA16.psf.gz
picture: build
	@tools/ensure-packages picture
	cmake -S . -B $(BUILD_DIR) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target readme_picture
	$(BUILD_DIR)/tests/readme_picture $(PICTURE_FONT) data/ doc/browser.png

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build directory of its own. Every report fails the run: the program that
# makes one stops, and the reports (of the programs the tests start as well)
# are kept in files and shown at the end. Benchmarks are left out: their time
# bounds mean nothing under the sanitizers.
SANITIZE_BUILD_DIR ?= build-sanitize
SANITIZE_REPORTS = $(abspath $(SANITIZE_BUILD_DIR))/sanitizer-reports
SANITIZER_OPTIONS = halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_exe_name=1:log_path=$(SANITIZE_REPORTS)/report

test-sanitize: packages-test packages-build
	cmake -S . -B $(SANITIZE_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	@rm -rf $(SANITIZE_REPORTS) && mkdir -p $(SANITIZE_REPORTS)
	@ASAN_OPTIONS=$(SANITIZER_OPTIONS):detect_leaks=1 UBSAN_OPTIONS=$(SANITIZER_OPTIONS) \
	  ctest --test-dir $(SANITIZE_BUILD_DIR) -j $(JOBS) -LE '^bench$$' --output-on-failure; \
	status=$$?; \
	if [ -n "$$(ls -A $(SANITIZE_REPORTS))" ]; then \
	  cat $(SANITIZE_REPORTS)/*; \
	  echo "test-sanitize: the sanitizers reported faults (above)" >&2; exit 1; \
	fi; \
	exit $$status

# The fuzz targets (tests/fuzz) built with clang, libFuzzer and the sanitizers
# in a build directory of their own, each run FUZZ_SECONDS from its seed
# corpus; what they find goes to $(FUZZ_BUILD_DIR)/fuzz-runs. make test only
# replays the seed corpus (label fuzz-corpus), with the everyday compiler.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz: packages-fuzz
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DVEXO_FUZZ=ON -DVEXO_SANITIZE=ON
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run_fuzzers $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

packages-fuzz:
	@tools/ensure-packages fuzz

# Every benchmark in full, one after the other; each prints its ratios and
# fails when a goal is missed. make test runs their quick check runs only.
bench: packages-test build
	ctest --test-dir $(BUILD_DIR) -C bench -L '^bench$$' --output-on-failure -V

# clang-tidy over src/ with the checks of .clang-tidy, JOBS files at a time;
# any finding fails. The compile commands come from configuring the build
# (again, so that new files are in them); nothing is compiled.
lint: packages-lint packages-build $(BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(BUILD_DIR) >/dev/null
	@tools/lint $(BUILD_DIR) $(JOBS)

packages-lint:
	@tools/ensure-packages lint

# Lays out every C++ file of the tree as .clang-format has it.
format: packages-lint
	git ls-files -- '*.cpp' '*.h' | xargs clang-format -i

# The soak of flexing with undo on a faulty line in full: SOAK_RUNS runs on
# virtual time, seeds 1 to SOAK_RUNS, shared out over SOAK_JOBS processes
# (make test runs seeds 1 to 1000). A failing run is played again alone with
# VEXO_SOAK_SEEDS=<seed> build/tests/link_tests --gtest_filter='Seeds/FlexSoakShare.*'.
SOAK_RUNS ?= 100000
SOAK_JOBS ?= 4
soak: build
	@per=$$(( ($(SOAK_RUNS) + $(SOAK_JOBS) - 1) / $(SOAK_JOBS) )); status=0; pids=; \
	for i in $$(seq 0 $$(( $(SOAK_JOBS) - 1 ))); do \
	  first=$$(( 1 + i * per )); count=$$(( $(SOAK_RUNS) - i * per < per ? $(SOAK_RUNS) - i * per : per )); \
	  [ $$count -gt 0 ] || continue; \
	  VEXO_CASE_SECONDS=0 VEXO_SOAK_SEEDS=$$first:$$count \
	    $(BUILD_DIR)/tests/link_tests --gtest_filter='Seeds/FlexSoakShare.*' \
	    >$(BUILD_DIR)/soak-$$i.log 2>&1 & pids="$$pids $$!"; \
	done; \
	for pid in $$pids; do wait $$pid || status=1; done; \
	grep -h '^soak:' $(BUILD_DIR)/soak-*.log; \
	if [ $$status -ne 0 ]; then grep -h -B2 -A6 'Failure' $(BUILD_DIR)/soak-*.log | head -60; \
	  echo "soak: failed (logs in $(BUILD_DIR)/soak-*.log)" >&2; fi; \
	exit $$status

# vexoctrl.exe and vexo.exe for Windows, cross-built with mingw-w64 and
# linked statically, in a build directory of their own; make test-windows
# runs the Windows build's unit tests and the programs under Wine against
# the simulated box (which the Linux build provides); make windows-zip packs
# the programs with the sample data, the help file and a README.txt.
WINDOWS_BUILD_DIR ?= build-windows

packages-windows:
	@tools/ensure-packages windows

$(WINDOWS_BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64.cmake)

windows: packages-windows $(WINDOWS_BUILD_DIR)/CMakeCache.txt
	cmake -S . -B $(WINDOWS_BUILD_DIR) >/dev/null
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS) --target vexoctrl vexo

# One folder, vexoctrl\, as the programs find their data: the two programs,
# the help file and the sample data beside them (the simulator's files
# stay out), and README.txt with Windows line ends.
WINDOWS_ZIP ?= $(WINDOWS_BUILD_DIR)/vexoctrl-windows.zip
windows-zip: windows
	@rm -rf $(WINDOWS_BUILD_DIR)/zip $(WINDOWS_ZIP)
	@mkdir -p $(WINDOWS_BUILD_DIR)/zip/vexoctrl
	cp $(WINDOWS_BUILD_DIR)/vexoctrl.exe $(WINDOWS_BUILD_DIR)/vexo.exe $(WINDOWS_BUILD_DIR)/zip/vexoctrl/
	find data -maxdepth 1 -type f ! -name '.*' -exec cp {} $(WINDOWS_BUILD_DIR)/zip/vexoctrl/ \;
	sed 's/$$/\r/' windows/README.txt >$(WINDOWS_BUILD_DIR)/zip/vexoctrl/README.txt
	cd $(WINDOWS_BUILD_DIR)/zip && zip -q -r -X $(abspath $(WINDOWS_ZIP)) vexoctrl
	@echo "windows-zip: $(WINDOWS_ZIP)"

# Wine and the Linux build's simulator; neither make test nor .ci/run needs
# Wine or mingw-w64.
test-windows: windows build
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS) --target unit_tests_windows
	tools/test-windows $(BUILD_DIR) $(WINDOWS_BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
