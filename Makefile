# make run   builds aumi, aumi-init and AUMI.TXT and starts aumi in play/
#            (fresh data files when missing)
# make test  builds everything and runs every test
# make install  builds aumi, aumi-init, aumi-eval and AUMI.TXT and installs
#            them with the manual pages under PREFIX (default /usr/local)
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# Installing under a prefix the user cannot write (the default) needs root.
SUDO = $(if $(filter 0,$(shell id -u)),,$(shell [ -w "$(DESTDIR)$(PREFIX)" ] || echo sudo))
# Warnings are errors for the project's own test builds; packagers building
# with plain cmake get warnings only.
TEST_FLAGS = -DAUMI_WERROR=ON -DAUMI_TESTS=ON -DAUMI_BENCH=ON

.PHONY: all run-build run install build test test-sanitize clean

all: run-build

run-build:
	@tools/install-deps.sh run
	cmake -S . -B $(BUILD)-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUMI_TESTS=OFF -DAUMI_BENCH=OFF -DAUMI_EVAL=OFF
	cmake --build $(BUILD)-run -j$(JOBS) --target aumi aumi-init guide

run: run-build
	@mkdir -p play
	@[ -f play/AUMI.DAT ] || $(BUILD)-run/aumi-init play
	@cp -f $(BUILD)-run/AUMI.TXT play/AUMI.TXT
	cd play && ../$(BUILD)-run/aumi

install:
	@tools/install-deps.sh install
	cmake -S . -B $(BUILD)-install -DCMAKE_BUILD_TYPE=Release -DAUMI_TESTS=OFF -DAUMI_BENCH=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)-install -j$(JOBS) --target aumi aumi-init aumi-eval guide
	$(SUDO) cmake --install $(BUILD)-install

build:
	@tools/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(TEST_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) $(CTEST_ARGS)

test-sanitize:
	@tools/install-deps.sh test
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DAUMI_SANITIZE=ON -DAUMI_WERROR=ON -DAUMI_TESTS=ON -DAUMI_BENCH=OFF
	cmake --build $(BUILD)-asan -j$(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j$(JOBS) $(CTEST_ARGS)

clean:
	rm -rf $(BUILD) $(BUILD)-run $(BUILD)-asan $(BUILD)-install
