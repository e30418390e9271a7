#!/usr/bin/env bash
# Sets up what is missing, builds, then runs the whole test suite. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quendoral_install_packages
quendoral_build
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
