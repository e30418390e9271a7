#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the program need (only the missing ones), then
# configures and builds into build/. Sourced by run.sh and test.sh.
set -euo pipefail

QUENDORAL_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  qt6-base-dev qt6-declarative-dev qcoro-qt6-dev qt6-multimedia-dev
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs
  libboost1.81-dev libsodium-dev
  xvfb xauth libgl1-mesa-dri fonts-noto-color-emoji fonts-noto-core
)

quendoral_install_packages() {
  local missing=()
  for p in "${QUENDORAL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Cài các gói còn thiếu / installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

quendoral_build() {
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quendoral-ccache}"
  # Relative paths in the cache keys let clones and worktrees in other folders share the cache.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  if [ ! -f "$root/build/build.ninja" ]; then
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  # AUTOMOC does not always notice a new Q_OBJECT header picked up by a source glob; dropping its stamps
  # makes it rescan (moc itself only re-runs where something changed).
  find "$root/build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
  cmake --build "$root/build" -- -j"$(nproc)"
}
