#!/usr/bin/env bash
# One idempotent set-up step for a fresh Debian 12 machine: installs the
# build and test packages and fetches JUCE 8 (Debian trixie's source package)
# into third_party/juce, outside git. Safe to run again: every step is skipped
# when its result is already there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
THIRD="$ROOT/third_party"
JUCE_DIR="$THIRD/juce"
JUCE_ORIG="juce_8.0.6+ds.orig.tar.xz"
JUCE_SHA256="4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef"

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils patch
  clang-format
  # JUCE on Linux with its web view
  libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libjack-jackd2-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libxcomposite-dev libxrender-dev libfreetype-dev libfontconfig1-dev
  libcurl4-openssl-dev
  # system codecs that Debian's JUCE links instead of its removed copies
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libogg-dev libvorbis-dev
  # FFT backend
  libfftw3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils imagemagick librsvg2-bin
  # the README's pictures (scripts/screenshots.sh)
  pngquant
  # Debian package of the plug-in and the tool
  lintian fakeroot
  # what an LV2 host sees (lv2ls, lv2info, lv2apply) and an LV2 host with a window
  lilv-utils jalv
  # the page in a bare WebKitGTK view (its look test and cost benchmark)
  python3-gi python3-gi-cairo gir1.2-webkit2-4.1
  # page tests
  chromium fonts-dejavu-core
  # a real DAW for the host test (Ardour 7, headless and in its GUI, driven
  # with xdotool; zenity is the file dialog JUCE uses when it is installed),
  # and the sanitizer and fuzzing toolchain (clang with its runtime libraries)
  ardour xdotool zenity python3 clang libclang-rt-14-dev
  # more LV2 hosts for the DAW tests, on a private JACK server (dummy driver)
  qtractor audacity jackd2
)
# Node.js and npm: use the machine's own when present (a packaged nodejs that
# bundles npm conflicts with Debian's npm package).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- JUCE from Debian trixie's source package -------------------------------
# Our own small fixes to JUCE live in scripts/juce-patches and are applied
# after Debian's patches; the tree records which set it carries, and a changed
# set fetches a clean tree again.
PATCH_DIR="$ROOT/scripts/juce-patches"
PATCH_SET="$(cat "$PATCH_DIR"/*.patch 2>/dev/null | sha256sum | cut -d' ' -f1)"
if [ -f "$JUCE_DIR/.verified" ] && [ -f "$JUCE_DIR/CMakeLists.txt" ] \
   && [ "$(cat "$JUCE_DIR/.tarn6-patches" 2>/dev/null)" = "$PATCH_SET" ]; then
  echo "setup: JUCE already in $JUCE_DIR"
else
  APT_DIR="$THIRD/apt"
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/src"
  # Read the Debian mirror from the machine's own apt sources (deb822
  # "URIs:" fields and one-line "deb" entries), skipping the security archive.
  MIRROR="$(
    { cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ {for (i = 2; i <= NF; i++) print $i}';
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; break}}';
    } | grep -E '/debian/?$' | grep -v -- '-security' | head -n1 || true)"
  MIRROR="${MIRROR%/}"
  if [ -z "$MIRROR" ]; then echo "setup: no Debian mirror found in apt sources" >&2; exit 1; fi
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $MIRROR trixie main" > "$APT_DIR/sources.list"
  APT_OPTS=(
    -o Dir::Etc::sourcelist="$APT_DIR/sources.list"
    -o Dir::Etc::sourceparts=/dev/null
    -o Dir::State::Lists="$APT_DIR/lists"
    -o Dir::Cache="$APT_DIR/cache"
    -o APT::Sandbox::User=root
  )
  apt-get "${APT_OPTS[@]}" update -qq
  rm -rf "$APT_DIR/src"/*
  (cd "$APT_DIR/src" && apt-get "${APT_OPTS[@]}" source juce)
  echo "$JUCE_SHA256  $APT_DIR/src/$JUCE_ORIG" | sha256sum -c -
  tree="$(find "$APT_DIR/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n1)"
  if [ -z "$tree" ]; then echo "setup: unpacked JUCE tree not found" >&2; exit 1; fi
  for p in "$PATCH_DIR"/*.patch; do
    [ -f "$p" ] || continue
    echo "setup: applying $(basename "$p")"
    patch -d "$tree" -p1 --forward --quiet < "$p"
  done
  rm -rf "$JUCE_DIR"
  mv "$tree" "$JUCE_DIR"
  cp "$APT_DIR/src"/*.dsc "$JUCE_DIR/" 2>/dev/null || true
  echo "$PATCH_SET" > "$JUCE_DIR/.tarn6-patches"
  touch "$JUCE_DIR/.verified"
  rm -rf "$APT_DIR/src"
  echo "setup: JUCE unpacked in $JUCE_DIR"
fi

# --- compiler cache -------------------------------------------------------------
# The plug-in, the tools and three sanitizer builds each compile JUCE; ccache's
# default 5 GB holds less than that, and evicting it makes every run cold.
if command -v ccache >/dev/null 2>&1; then
  ccache --max-size 20G >/dev/null
fi

# --- page test tools ----------------------------------------------------------
# Installed from the lock file; reinstalled whenever the lock file changes.
if [ -f "$ROOT/package-lock.json" ]; then
  lock_hash="$(sha256sum "$ROOT/package-lock.json" | cut -d' ' -f1)"
  stamp="$ROOT/node_modules/.tarn6-lock-sha256"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_hash" ]; then
    (cd "$ROOT" && npm ci --no-audit --no-fund)
    echo "$lock_hash" > "$stamp"
  fi
fi
echo "setup: done"
