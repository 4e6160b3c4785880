#!/usr/bin/env bash
# Sets everything up and runs every test: C++ (CTest, also under AddressSanitizer
# and UndefinedBehaviorSanitizer), a bounded fuzzing run, the page's unit tests
# (Vitest) and browser tests (Playwright driving Debian's Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh -DKAVRI_WERROR=ON

echo "== C++ tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRI_SANITIZE=address,undefined \
  -DKAVRI_WEB=OFF -DKAVRI_FONTS=OFF -DKAVRI_BENCH=OFF -DKAVRI_WERROR=ON
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== Fuzzing the argument readers"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRI_FUZZ=ON \
  -DKAVRI_SANITIZE=address,undefined -DKAVRI_WEB=OFF -DKAVRI_FONTS=OFF -DKAVRI_TESTS=OFF -DKAVRI_BENCH=OFF
cmake --build build-fuzz --target kavri_arguments_fuzz
found=$(mktemp -d)
trap 'rm -rf "$found"' EXIT
if ! build-fuzz/bin/kavri_arguments_fuzz -max_total_time="${KAVRI_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
    -max_len=65536 "$found" tests/fuzz/corpus >"$found.log" 2>&1; then
  tail -n 80 "$found.log"
  echo "The fuzzer found a fault (the input is saved in the current folder as crash-*)." >&2
  exit 1
fi
tail -n 1 "$found.log"
rm -f "$found.log"

echo "== The fake online service of the tests"
node --test tests/fakes/

echo "== Page unit tests"
npm test

echo "== Browser tests"
npm run test:browser

echo "== The real window, under Xvfb through WebKitWebDriver"
npm run test:window
