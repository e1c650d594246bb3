# Thin wrapper around CMake/CTest; see README.md.
BUILD      ?= build
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_TYPE ?= RelWithDebInfo
PLUGIN_DIR ?= $(HOME)/.config/obs-studio/plugins/tensimo
XVFB       := xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all deps build build-tsan test test-main test-tsan test-hosts install demo bench preview package clean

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

# Every test of the normal build (unit, integration, end-to-end in real OBS),
# then the threaded tests again under ThreadSanitizer.
test: deps
	$(MAKE) build build-tsan
	$(MAKE) test-main test-tsan

test-main:
	cd $(BUILD) && $(XVFB) ctest --output-on-failure --timeout 600

test-tsan:
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  $(XVFB) ctest --output-on-failure --timeout 900 -L unit

# The end-to-end journeys in each OBS that Linux users have (29, 30.2, 32), the newer
# ones from Debian roots made once per machine; see README.md.
test-hosts: deps
	JOBS=$(JOBS) scripts/hosts/test-hosts.sh $(BUILD)

install: build
	mkdir -p $(PLUGIN_DIR)/bin/64bit $(PLUGIN_DIR)/data
	install -m 0755 $(BUILD)/tensimo.so $(PLUGIN_DIR)/bin/64bit/tensimo.so
	cp -r data/. $(PLUGIN_DIR)/data/

# The demo needs only the module and the two simulators, not the test programs.
demo: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tensimo tensimo-sim tensimo-app-sim
	scripts/demo.sh $(BUILD)

bench: deps build
	scripts/run-benchmarks.sh $(BUILD)

preview: build
	scripts/preview.sh $(BUILD)

package: deps build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(TSAN_BUILD)
