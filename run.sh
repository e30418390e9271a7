#!/usr/bin/env bash
# Sets up what is missing, builds, then starts Quendoral with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
quendoral_install_packages
quendoral_build
exec ./build/src/quendoral "$@"
