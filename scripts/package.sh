#!/usr/bin/env bash
# Builds Tarivo in Release (build-release/) with Debian's hardening flags and makes the Debian
# package build/tarivo_<version>_<arch>.deb with CPack.
set -euo pipefail
cd "$(dirname "$0")/.."

# The flags Debian builds its own packages with: fortified string and memory functions, a strong
# stack protector, read-only relocations bound at start (relro, now) and position-independent code
# (Debian's compiler links a PIE by default). bindnow is not on by default, hence +all. CMake reads
# no CPPFLAGS, so the preprocessor's flags (_FORTIFY_SOURCE) go with the compiler's. The debug
# information (-g) is left out: CPack strips it from the package, and it would make the build
# folder fifteen times larger. tests/packaging/package_test.sh checks the program for each flag.
flags() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get "$1"
}
cmake --preset linux-release \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON
cmake --build --preset linux-release -j "$(nproc)"
cpack --preset linux-deb
