# Sourced by ./play and ./test: installs missing Debian packages, configures and builds.
# BUILD_DIR (default build) and BUILD_TYPE (default RelWithDebInfo) may be set by the caller.

KES_PACKAGES=(libsdl2-dev libepoxy-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  python3-dev libvorbis-dev libogg-dev libunarr-dev libstb-dev libimgui-dev libgtest-dev libassimp-dev
  libbenchmark-dev nlohmann-json3-dev libfreetype-dev fonts-dejavu-core cmake ninja-build pkg-config g++ clang
  desktop-file-utils appstream)

kes_install_packages() {
  local missing=()
  local p
  for p in "${KES_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

kes_build() {
  local dir="${BUILD_DIR:-build}"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >&2
  fi
  cmake --build "$dir" >&2
}

kes_setup() {
  kes_install_packages
  kes_build
}
