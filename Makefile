# make run   builds aumi, aumi-init and AUMI.TXT and starts aumi in play/
#            (fresh data files when missing)
# make test  builds everything and runs every test
# make install  builds aumi, aumi-init, aumi-eval, aumi-play and AUMI.TXT in
#            the run build's folder and installs them with the manual pages
#            and the desktop entry under $(DESTDIR)$(PREFIX) (default
#            /usr/local), asking for root through sudo only when that is not
#            writable
# make uninstall  removes what make install put under $(DESTDIR)$(PREFIX)
# make deb   builds the Debian package aumi_VERSION_ARCH.deb in build-deb/
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
RUN_BUILD = $(BUILD)-run
DEB_BUILD ?= $(BUILD)-deb
# ON builds the tests in the package's build folder too (CI runs them there).
DEB_TESTS ?= OFF
# ccache, when installed, keeps what was compiled across build folders and
# fresh clones.
CCACHE := $(shell command -v ccache 2>/dev/null)
LAUNCHER = $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The run build serves make install too: only what install adds (aumi-eval)
# and the prefix differ, so nothing already built is built again.
RUN_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUMI_TESTS=OFF -DAUMI_BENCH=OFF $(LAUNCHER)
# Warnings are errors for the project's own test builds; packagers building
# with plain cmake get warnings only.
TEST_FLAGS = -DAUMI_WERROR=ON -DAUMI_TESTS=ON -DAUMI_BENCH=ON $(LAUNCHER)
# The package: built with Debian's hardening flags, installed under /usr.
DEB_FLAGS = -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DAUMI_BENCH=OFF \
            -DAUMI_TESTS=$(DEB_TESTS) $(LAUNCHER)
DEB_ENV = export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
          export CFLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)"; \
          export CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)"; \
          export LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)"

.PHONY: all run-build run install uninstall deb build test test-sanitize clean

all: run-build

run-build:
	@tools/install-deps.sh run
	cmake -S . -B $(RUN_BUILD) $(RUN_FLAGS) $(if $(wildcard $(RUN_BUILD)/CMakeCache.txt),,-DAUMI_EVAL=OFF)
	cmake --build $(RUN_BUILD) -j$(JOBS) --target aumi aumi-init guide

run: run-build
	@mkdir -p play
	@[ -f play/AUMI.DAT ] || $(RUN_BUILD)/aumi-init play
	@cp -f $(RUN_BUILD)/AUMI.TXT play/AUMI.TXT
	cd play && ../$(RUN_BUILD)/aumi

install:
	@tools/install-deps.sh install
	cmake -S . -B $(RUN_BUILD) $(RUN_FLAGS) -DAUMI_EVAL=ON -DCMAKE_INSTALL_PREFIX='$(PREFIX)'
	cmake --build $(RUN_BUILD) -j$(JOBS)
	DESTDIR='$(DESTDIR)' tools/install.sh install $(RUN_BUILD) '$(PREFIX)'

uninstall:
	DESTDIR='$(DESTDIR)' tools/install.sh uninstall '$(PREFIX)'

deb:
	@tools/install-deps.sh deb
	$(DEB_ENV); cmake -S . -B $(DEB_BUILD) $(DEB_FLAGS)
	cmake --build $(DEB_BUILD) -j$(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/aumi_*.deb

build:
	@tools/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TEST_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) $(CTEST_ARGS)

test-sanitize:
	@tools/install-deps.sh test
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DAUMI_SANITIZE=ON -DAUMI_WERROR=ON -DAUMI_TESTS=ON -DAUMI_BENCH=OFF $(LAUNCHER)
	cmake --build $(BUILD)-asan -j$(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j$(JOBS) $(CTEST_ARGS)

# The install manifest lives in the installed tree, so make uninstall works
# after make clean.
clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(BUILD)-asan $(BUILD)-install $(DEB_BUILD)
