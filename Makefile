# Thin wrapper around CMake/CTest; see README.md.
BUILD      ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
JOBS       ?= $(shell nproc)
CMAKE_TYPE ?= RelWithDebInfo
# make install: the per-user plug-in folder of OBS from a distribution, or with
# FLATPAK=1 that of the Flatpak OBS (com.obsproject.Studio), inside its sandbox.
ifeq ($(FLATPAK),1)
PLUGIN_DIR ?= $(HOME)/.var/app/com.obsproject.Studio/config/obs-studio/plugins/tensimo
else
PLUGIN_DIR ?= $(HOME)/.config/obs-studio/plugins/tensimo
endif
XVFB       := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all deps build build-tsan build-asan build-asan-module soak-asan build-fuzz test test-main test-tsan test-asan test-fuzz fuzz test-hosts install demo bench preview package soak soak-windows windows windows-obs package-windows installer-windows test-windows test-wine clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(CMAKE_TYPE)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTENSIMO_TSAN=ON -DTENSIMO_BENCH=OFF

build-tsan: $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target unit_tests

# AddressSanitizer (leak checking included) and UndefinedBehaviorSanitizer, built by clang,
# which also checks that no integer is silently cut to a narrower type.
$(ASAN_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTENSIMO_ASAN=ON \
	  -DTENSIMO_IMPLICIT_CONVERSION=truncation -DTENSIMO_BENCH=OFF

build-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests

# The module itself under ASan + UBSan, for OBS with the sanitizers' runtime preloaded
# (tests/soak/asan_dialogs.py), and the simulators that run beside it.
build-asan-module: $(ASAN_BUILD)/CMakeCache.txt $(BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target tensimo
	cmake --build $(BUILD) -j $(JOBS) --target tensimo-sim tensimo-app-sim

# Tensimo property dialogs opened, resized and closed for ASAN_MINUTES (default 20)
# while settings change over obs-websocket, the module under ASan in the real OBS.
soak-asan: deps build-asan-module
	$(XVFB) /usr/bin/python3 -B tests/soak/asan_dialogs.py --module $(ASAN_BUILD)/tensimo.so --build $(BUILD) \
	  --minutes $(or $(ASAN_MINUTES),20)

# The fuzz targets of tests/fuzz, built by clang with libFuzzer, ASan and UBSan.
$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTENSIMO_FUZZ=ON \
	  -DTENSIMO_IMPLICIT_CONVERSION=truncation -DTENSIMO_TESTS=OFF -DTENSIMO_BENCH=OFF

build-fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

# Every test of the normal build (unit, integration, end-to-end in real OBS), the
# unit tests again under ThreadSanitizer and under ASan + UBSan, and each fuzz target
# for a short while.
test: deps
	$(MAKE) build build-tsan build-asan build-fuzz windows
	$(MAKE) test-main test-tsan test-asan test-fuzz test-windows test-wine

test-main:
	cd $(BUILD) && $(XVFB) ctest --output-on-failure --timeout 600

test-tsan:
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  $(XVFB) ctest --output-on-failure --timeout 900 -L unit

test-asan:
	cd $(ASAN_BUILD) && ASAN_OPTIONS="detect_leaks=1 abort_on_error=1 detect_stack_use_after_return=1" \
	  LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan.supp print_suppressions=0" \
	  UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
	  $(XVFB) ctest --output-on-failure --timeout 900 -L unit

test-fuzz:
	scripts/fuzz.sh $(FUZZ_BUILD) 20

# Each fuzz target for FUZZ_SECONDS (default 300); what they find stays in $(FUZZ_BUILD).
fuzz: deps build-fuzz
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The end-to-end journeys in each OBS that Linux users have (29, 30.2, 32), the newer
# ones from Debian roots made once per machine; see README.md.
test-hosts: deps
	JOBS=$(JOBS) scripts/hosts/test-hosts.sh $(BUILD)

install: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tensimo
	mkdir -p $(PLUGIN_DIR)/bin/64bit $(PLUGIN_DIR)/data
	install -m 0755 $(BUILD)/tensimo.so $(PLUGIN_DIR)/bin/64bit/tensimo.so
	cp -r data/. $(PLUGIN_DIR)/data/

# The demo needs only the module and the two simulators, not the test programs.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tensimo tensimo-sim tensimo-app-sim
	scripts/demo.sh $(BUILD)

bench: deps build
	scripts/run-benchmarks.sh $(BUILD)

# A long run of the real OBS with eight sources on the simulators while supplies are
# unplugged, the app restarts and hotkeys are pressed; not part of `make test`.
# SOAK_MINUTES (default 30) and SOAK_SEED; the report lands in $(BUILD)/soak/report.md.
soak: deps build
	$(XVFB) /usr/bin/python3 -B tests/soak/soak.py --build $(BUILD)

preview: build
	scripts/preview.sh $(BUILD)

package: deps build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)

# The module for 64-bit Windows, cross-built with mingw-w64 (see README.md).
WINDOWS_BUILD ?= build-windows

$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-mingw-w64-x86_64.cmake \
	  -DTENSIMO_LINUX_BUILD=$(abspath $(BUILD))

windows: deps $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tensimo

package-windows: windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target package_windows

# The installer, built with nsis: build-windows/tensimo-<version>-windows-x64-setup.exe.
installer-windows: windows
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target installer_windows

# The checks of the Windows DLL and zip (exports, imports, layout).
test-windows: package-windows
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -L windows

# The Windows platform tests under Wine (needs the Linux build's simulator, and its
# preview program for the frames the GDI+ drawing is compared with), the installer,
# and the module's journeys inside the real host library, which is built once per
# machine from Debian's OBS sources (windows-obs; cached under TENSIMO_HOSTS_CACHE).
test-wine: windows $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tensimo-sim tensimo-preview
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target windows_unit_tests windows_preview installer_windows \
	  tensimo_host
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -L wine

windows-obs: deps
	JOBS=$(JOBS) scripts/hosts/make-windows-obs.sh

# A long run of the Windows module inside the real host library under Wine: eight
# sources on simulated supplies with faults; SOAK_MINUTES (default 10).
soak-windows: windows $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tensimo-sim
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tensimo_host
	TENSIMO_HOST_SOAK_MINUTES=$${SOAK_MINUTES:-10} tests/windows/host/run-host-journeys.sh \
	  $(WINDOWS_BUILD)/host-soak $(WINDOWS_BUILD)/tests/windows/host/tensimo_host.exe \
	  $(WINDOWS_BUILD)/tensimo.dll $$(scripts/hosts/make-windows-obs.sh) $(BUILD)/tools/tensimo-sim \
	  $(WINDOWS_BUILD)/host-soak-frames --gtest_filter='Soak.*' --gtest_also_run_disabled_tests
