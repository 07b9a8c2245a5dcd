#!/usr/bin/env bash
# One entry point for newcomers and CI:
#   ./build.sh run    install what is missing, build, start the simulator and open the program
#   ./build.sh test   install what is missing, build and run every test
#   ./build.sh setup | build [preset] | test [preset] | bench | format | format-check
#   ./build.sh package   build, lint, install and try the Debian package (packaging/package.sh)
# Presets: debug, release (default), asan, tsan.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-qpa-plugins nlohmann-json3-dev
          libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth fonts-dejavu-core
          clang-format)

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local preset="${1:-release}"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}

run_tests() {
  local preset="${1:-release}"
  # End-to-end tests run real timers against the simulator with the protocol's own short
  # time-outs (50 ms address checks); on a loaded machine one may miss, so a failed test is
  # run again (up to three times) before it counts as failed.
  local ctest=(ctest --preset "$preset" -j "$(nproc)" --repeat until-pass:3)
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1200x24" "${ctest[@]}"
  else
    "${ctest[@]}"
  fi
}

# The C++ sources of the tree (generated files and build output excluded).
sources() {
  git ls-files '*.cpp' '*.h' | grep -v '^build/'
}

format_tree() { sources | xargs clang-format -i; }
format_check() { sources | xargs clang-format --dry-run --Werror; }

run_demo() {
  local bin=build/release
  local home="${STRANDLINE_HOME:-$PWD/build/demo-home}"
  mkdir -p "$home"
  local link="$home/demo-com1"
  "$bin/morvane-sim" --scenario docs/scenarios/demo.json --link "$link" &
  local sim=$!
  trap 'kill $sim 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  export STRANDLINE_HOME="$home" STRANDLINE_COM1="$link"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found (DISPLAY is not set), so the window cannot open."
    echo "Run the scripted mode instead, for example:"
    echo "  STRANDLINE_HOME=$home STRANDLINE_COM1=$link $bin/strandline-rudu --headless --script docs/scripts/demo.script"
    echo "or start a virtual display: xvfb-run -a ./build.sh run"
    return 1
  fi
  "$bin/strandline-rudu"
}

cmd="${1:-test}"
shift || true
case "$cmd" in
  setup) setup ;;
  build) setup; build "$@" ;;
  test)  setup; build "$@"; run_tests "$@" ;;
  run)   setup; build release; run_demo ;;
  package) setup; packaging/package.sh ;;
  format) format_tree ;;
  format-check) format_check ;;
  bench) setup; build release; for b in build/release/bench/*/bench_*; do [ -x "$b" ] && "$b"; done ;;
  *) echo "usage: $0 run|test [preset]|build [preset]|setup|bench|package|format|format-check" >&2; exit 2 ;;
esac
