#!/usr/bin/env bash
# One entry point for newcomers and CI:
#   ./build.sh run    install what is missing, build, start the simulator and open the program
#   ./build.sh demo [BUILD_DIR]   the same without installing or building (build/release)
#   ./build.sh test   install what is missing, build and run every test
#   ./build.sh fuzz [SECONDS]   build the libFuzzer targets (clang) and run each for SECONDS (60)
#   ./build.sh setup | build [preset] | test [preset] | bench | format | format-check
#   ./build.sh package   build, lint, install and try the Debian package (packaging/package.sh)
#   ./build.sh tsan-threads   ThreadSanitizer over the suites of every thread the program starts
# Presets: debug, release (default), asan, tsan; fuzz (clang, used by ./build.sh fuzz).
set -euo pipefail
cd "$(dirname "$0")"
# The compiler cache keys on paths relative to the tree, so clones and work trees in other
# folders (CI's clean clone among them) reuse each other's objects.
export CCACHE_BASEDIR="$PWD"

# The Test Plot needs Qt Charts, whose CMake files need the OpenGL development files.
PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev
          qt6-qpa-plugins nlohmann-json3-dev libsodium-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xauth fonts-dejavu-core poppler-utils clang-format libpq-dev postgresql postgresql-common
          ccache)
# Only the fuzz command needs clang and its libFuzzer run-time.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Installs the packages of PACKAGES and of the arguments that are missing.
setup() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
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

# Runs ctest of the preset with the arguments. The lab archive's tests (label postgres) need a
# real server: pg_virtualenv starts a throwaway PostgreSQL 15 cluster for the run and drops it
# after. A server already named by PGHOST is used as it is. Without a display the run gets a
# virtual one (the Qt suites open windows).
run_ctest() {
  local preset="$1"
  shift
  local ctest=(ctest --preset "$preset" -j "$(nproc)" "$@")
  if [ -z "${PGHOST:-}" ] && command -v pg_virtualenv >/dev/null; then
    ctest=(pg_virtualenv -v 15 "${ctest[@]}")
  fi
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1200x24" "${ctest[@]}"
  else
    "${ctest[@]}"
  fi
}

run_tests() {
  # No test is run again: one that fails sometimes has a cause to find. Tests labelled realtime
  # run alone (RUN_SERIAL).
  run_ctest "${1:-release}"
}

# The suites of every thread the program starts, run under ThreadSanitizer on every change (the
# whole suite there takes longer than CI allows):
#   the timer thread (data receive, display and link receive timers): platform_runtime_tests,
#     test_measure_timers, test_serial_link, test_link_with_simulator
#   the limit monitor's thread pool: platform_runtime_tests, test_limit_exit, test_relays_e2e
#   the serial exchange across threads (exchange lock, reply latch), streaming:
#     test_exchange, test_streaming_services, test_measure_stream
#   the test archive's journal writer: test_archive, test_archive_program (the built program
#     records a test and is killed while recording)
#   the lab archive's sync thread: test_pg_archive, test_pg_program (label postgres: they run
#     inside pg_virtualenv like the whole suite)
#   the simulator's unit and control-socket threads: test_sim_exchange, test_sim_stream,
#     test_sim_faults, test_sim_program (with the end-to-end suites above, which run it in-process)
# The tsan preset has no Qt front end (Qt is not built with ThreadSanitizer); the program the
# suites start runs headless.
TSAN_TARGETS=(platform_runtime_tests test_measure_timers test_serial_link test_link_with_simulator
              test_limit_exit test_relays_e2e test_exchange test_streaming_services
              test_measure_stream test_archive test_archive_program test_pg_archive test_pg_program
              test_sim_exchange test_sim_stream test_sim_faults test_sim_program)

run_tsan_threads() {
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$(nproc)" --target "${TSAN_TARGETS[@]}"
  run_ctest tsan -E "_NOT_BUILT|^fuzz\."
}

# Every benchmark program; the lab archive's needs a PostgreSQL server, which pg_virtualenv
# starts for the run unless PGHOST names one.
run_benches() {
  local script='for b in build/release/bench/*/bench_*; do [ -x "$b" ] && "$b"; done; true'
  if [ -z "${PGHOST:-}" ] && command -v pg_virtualenv >/dev/null; then
    pg_virtualenv -v 15 bash -c "$script"
  else
    bash -c "$script"
  fi
}

# The C++ sources of the tree (generated files and build output excluded).
sources() {
  git ls-files '*.cpp' '*.h' | grep -v '^build/'
}

format_tree() { sources | xargs clang-format -i; }
format_check() { sources | xargs clang-format --dry-run --Werror; }

# Builds build/fuzz and runs every target listed in build/fuzz/fuzz-targets.txt (fuzz/CMakeLists.txt)
# for the given seconds, starting from its seed corpus, one target per core at a time (each target
# is one process on one core). New inputs go to build/fuzz/corpus/<name>, a crashing input to
# build/fuzz/artifacts/<name>/. Fails when any target found a crash.
run_fuzz() {
  local seconds="${1:-60}"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)" --target rudu_fuzzers
  local names=() name binary seeds maxlen
  while read -r name binary seeds maxlen; do
    local work="build/fuzz/corpus/$name" artifacts="build/fuzz/artifacts/$name/" log="build/fuzz/$name.log"
    mkdir -p "$work" "$artifacts"
    rm -f "build/fuzz/$name.status"
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
    echo "fuzz $name: ${seconds} s"
    names+=("$name")
    # The status goes to a file: the loop above may reap the process before it is asked for.
    ( status=0
      "$binary" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds" </dev/null >"$log" 2>&1 || status=$?
      echo "$status" >"build/fuzz/$name.status" ) &
  done <build/fuzz/fuzz-targets.txt
  wait
  local failed=0
  for name in "${names[@]}"; do
    local log="build/fuzz/$name.log"
    if [ "$(cat "build/fuzz/$name.status" 2>/dev/null)" = "0" ]; then
      echo "fuzz $name:"
      grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | sed 's/^/  /'
    else
      failed=1
      tail -n 60 "$log"
      echo "fuzz $name: FAILED; the input is in build/fuzz/artifacts/$name/, the whole log in $log"
    fi
  done
  return "$failed"
}

# The demo's simulator and program. Global, not local: the traps that end them run when the
# script ends, after run_demo has returned.
DEMO_SIM=""
DEMO_PROGRAM=""

# Ends what the demo started and waits for it (the simulator removes its link as it goes).
stop_demo() {
  local pid
  for pid in $DEMO_PROGRAM $DEMO_SIM; do kill "$pid" 2>/dev/null || true; done
  for pid in $DEMO_PROGRAM $DEMO_SIM; do wait "$pid" 2>/dev/null || true; done
  DEMO_PROGRAM=""
  DEMO_SIM=""
}

# Starts the simulator and the program of the build in $1 (build/release). Both end when the
# program ends (File > Exit, its window closed, a signal) and when this script is stopped
# (Ctrl-C, SIGTERM, SIGHUP).
run_demo() {
  local bin="${1:-build/release}"
  local home="${STRANDLINE_HOME:-$PWD/build/demo-home}"
  mkdir -p "$home"
  local link="$home/demo-com1"
  trap stop_demo EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  # A link left by a simulator that was killed names a pseudo-terminal another may own now.
  if [ -L "$link" ]; then rm -f "$link"; fi
  "$bin/morvane-sim" --scenario docs/scenarios/demo.json --link "$link" &
  DEMO_SIM=$!
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  export STRANDLINE_HOME="$home" STRANDLINE_COM1="$link"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found (DISPLAY is not set), so the window cannot open."
    echo "Run the scripted mode instead, for example:"
    echo "  STRANDLINE_HOME=$home STRANDLINE_COM1=$link $bin/strandline-rudu --headless --script docs/scripts/demo.script"
    echo "or start a virtual display: xvfb-run -a ./build.sh run"
    return 1
  fi
  # Waited for in the background: a signal to this script then ends the demo at once (a program
  # in the foreground would hold the traps back until it ended by itself).
  "$bin/strandline-rudu" &
  DEMO_PROGRAM=$!
  local status=0
  wait "$DEMO_PROGRAM" || status=$?
  DEMO_PROGRAM=""
  return "$status"
}

cmd="${1:-test}"
shift || true
case "$cmd" in
  setup) setup ;;
  build) setup; build "$@" ;;
  test)  setup; build "$@"; run_tests "$@" ;;
  run)   setup; build release; run_demo ;;
  demo)  run_demo "$@" ;;
  package) setup; packaging/package.sh ;;
  tsan-threads) setup; run_tsan_threads ;;
  format) format_tree ;;
  format-check) format_check ;;
  fuzz)  setup "${FUZZ_PACKAGES[@]}"; run_fuzz "$@" ;;
  bench) setup; build release; run_benches ;;
  *) echo "usage: $0 run|demo [build dir]|test [preset]|build [preset]|fuzz [seconds]|setup|bench|package|tsan-threads|format|format-check" >&2; exit 2 ;;
esac
