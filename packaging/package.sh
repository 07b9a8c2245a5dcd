#!/usr/bin/env bash
# Builds the Debian package from the release build, checks it with lintian, installs it on this
# machine and runs the installed program against the installed simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
tools=(lintian help2man dpkg-dev file)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Only what the package holds; the rest of the release build is reused as it is.
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target strandline-rudu morvane-sim rudu_packaging_files
rm -rf build/release/package
(cd build/release && cpack -G DEB)
deb=$(ls build/release/package/strandline-rudu_*.deb)
echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Depends/p'

echo "== lintian"
lintian --fail-on error "$deb"

echo "== install"
$sudo dpkg -i "$deb" || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -f -y -qq
for f in /usr/bin/strandline-rudu /usr/bin/morvane-sim /usr/share/strandline-rudu/Strandline.uir \
         /usr/share/applications/strandline-rudu.desktop /usr/share/icons/hicolor/scalable/apps/strandline-rudu.svg \
         /usr/share/man/man1/strandline-rudu.1.gz /usr/share/man/man1/morvane-sim.1.gz \
         /usr/share/doc/strandline-rudu/README.md /usr/share/strandline-rudu/guide/user-guide.md \
         /usr/share/strandline-rudu/guide/screenshots/main-panel-test.png; do
  [ -f "$f" ] || { echo "missing after install: $f" >&2; exit 1; }
done

echo "== the installed program"
/usr/bin/strandline-rudu --version | grep -qx "strandline-rudu $(sed -n 's/^project(StrandlineRudu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
/usr/bin/strandline-rudu --version

# A short headless session against the installed simulator, away from the source tree.
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
/usr/bin/morvane-sim --no-stdin --link "$work/com1" \
  --scenario /usr/share/doc/strandline-rudu/docs/scenarios/demo.json >/dev/null &
sim=$!
for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.1; done
cat >"$work/check.script" <<'SCRIPT'
wait-for 20 MAINPANEL MESSAGE "Strandline RUDU is successfully connected to unit."
commit MAINPANEL MODESWITCH Test
wait-for 10 MAINPANEL MESSAGE "Data Streaming is on. To begin test, click Start."
commit MAINPANEL MODESWITCH Connect
wait 0.5
quit
SCRIPT
STRANDLINE_HOME="$work/home" STRANDLINE_COM1="$work/com1" \
  /usr/bin/strandline-rudu --headless --script "$work/check.script"
echo "== package checked: $deb"
