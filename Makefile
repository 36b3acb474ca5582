# make run   builds aumi and starts it in play/ (fresh data files when missing)
# make test  builds everything and runs every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test test-sanitize clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j$(JOBS)

run: build
	@mkdir -p play
	@[ -f play/AUMI.DAT ] || $(BUILD)/aumi-init play
	@cp -f $(BUILD)/AUMI.TXT play/AUMI.TXT
	cd play && ../$(BUILD)/aumi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DAUMI_SANITIZE=ON -DAUMI_BENCH=OFF
	cmake --build $(BUILD)-asan -j$(JOBS)
	ctest --test-dir $(BUILD)-asan --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-asan
