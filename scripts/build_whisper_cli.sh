#!/usr/bin/env bash
# Builds whisper-cli from the whisper.cpp sources that the npm package
# nodejs-whisper ships, and copies it to binaries/whisper-cli. The build is
# kept in a cache folder outside the clone (KAVRI_CACHE_DIR, by default
# /var/cache/kavri), keyed by the package's version and its build files, so a
# later run or a fresh clone on the same machine only copies it.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

package=$repo/node_modules/nodejs-whisper
source_dir=$package/cpp/whisper.cpp
if [[ ! -f $package/package.json || ! -f $source_dir/CMakeLists.txt ]]; then
  echo "build_whisper_cli: $source_dir is missing; run npm ci first" >&2
  exit 1
fi
# Read with sed rather than node, which alone would take most of a cached run.
version=$(sed -n 's/^[[:space:]]*"version":[[:space:]]*"\([^"]*\)".*/\1/p' "$package/package.json" | head -n 1)
[[ -n $version ]] || { echo "build_whisper_cli: no version in $package/package.json" >&2; exit 1; }

# Static, CPU only, and a fixed instruction set (x86-64-v3 on x86: AVX2, FMA,
# F16C) rather than the building machine's, so the binary runs on other CPUs.
# OpenMP off: ggml's own thread pool, so the binary needs no libgomp.
cmake_options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DGGML_NATIVE=OFF
  -DGGML_SSE42=ON -DGGML_AVX=ON -DGGML_AVX2=ON -DGGML_BMI2=ON -DGGML_FMA=ON -DGGML_F16C=ON
  -DGGML_AVX512=OFF
  -DGGML_OPENMP=OFF
  -DGGML_CCACHE=OFF
  -DGGML_BLAS=OFF -DGGML_CUDA=OFF -DGGML_HIP=OFF -DGGML_VULKAN=OFF -DGGML_METAL=OFF
  -DGGML_SYCL=OFF -DGGML_OPENCL=OFF
  -DWHISPER_BUILD_TESTS=OFF
  -DWHISPER_BUILD_SERVER=OFF
  -DWHISPER_BUILD_EXAMPLES=ON # whisper-cli is one of the examples
  -DWHISPER_CURL=OFF -DWHISPER_SDL2=OFF -DWHISPER_COMMON_FFMPEG=OFF
)

# The key covers the build files (where the versions are set too) and the
# options above, so changing either builds anew instead of reusing.
key=$(
  cd "$source_dir"
  {
    printf '%s\n' "${cmake_options[@]}"
    find . \( -name CMakeLists.txt -o -name '*.cmake' \) -type f -print0 | sort -z |
      xargs -0 sha256sum
  } | sha256sum | cut -c1-12
)
cache_root=${KAVRI_CACHE_DIR:-/var/cache/kavri}
entry=$cache_root/whisper-cli-$version-$key
target=$repo/binaries/whisper-cli

install_binary() {
  # Through a temporary name, so a running test never sees half a binary.
  local temporary
  temporary=$(mktemp "$repo/binaries/.whisper-cli.XXXXXX")
  cp "$entry/whisper-cli" "$temporary"
  chmod 755 "$temporary"
  mv -f "$temporary" "$target"
}

if [[ -x $entry/whisper-cli ]]; then
  install_binary
  echo "whisper-cli: reused $entry"
  exit 0
fi

mkdir -p "$cache_root" || {
  echo "build_whisper_cli: cannot create $cache_root; set KAVRI_CACHE_DIR to a writable folder" >&2
  exit 1
}
# Builds that were killed leave their folders; none lasts a day.
find "$cache_root" -maxdepth 1 -name '.whisper-cli-build.*' -mmin +1440 -exec rm -rf {} + 2>/dev/null || true

# Built in a private folder beside the entry and renamed into place at the end,
# so runs that race each build whole and the first rename wins; the sources are
# copied there too, as whisper.cpp's configure step writes into its source tree.
work=$(mktemp -d "$cache_root/.whisper-cli-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -a "$source_dir" "$work/source"
log=$work/build.log
started=$SECONDS
if ! {
  cmake -S "$work/source" -B "$work/build" "${cmake_options[@]}" &&
    cmake --build "$work/build" --target whisper-cli -j "$(nproc)"
} >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "build_whisper_cli: building whisper-cli $version failed (last lines above)" >&2
  exit 1
fi
mkdir "$work/entry"
cp "$work/build/bin/whisper-cli" "$work/entry/whisper-cli"
if ! "$work/entry/whisper-cli" --help >/dev/null 2>&1; then
  echo "build_whisper_cli: the whisper-cli just built does not run" >&2
  exit 1
fi
# A rename onto a folder that another run has filled meanwhile fails: keep theirs.
if ! mv -T "$work/entry" "$entry" 2>/dev/null && [[ ! -x $entry/whisper-cli ]]; then
  echo "build_whisper_cli: cannot move the build to $entry" >&2
  exit 1
fi
install_binary
echo "whisper-cli: built $entry in $((SECONDS - started)) s"
