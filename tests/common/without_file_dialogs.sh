#!/usr/bin/env bash
# JUCE's file chooser runs zenity or kdialog when `which` finds one on PATH,
# and its own dialog otherwise. Tests that drive JUCE's own dialog hide both:
#
#   without_file_dialogs.sh COMMAND [ARG...]  runs COMMAND with such a PATH
#   without_file_dialogs.sh --make DIR        fills DIR with it (the caller
#                                             then sets PATH=DIR and removes it)
#
# The PATH is one folder of links to everything on the current PATH (earlier
# folders win, as in a PATH search) except the two dialog programs.
set -uo pipefail

make_bin() { # folder
  local dir
  IFS=: read -ra dirs <<<"$PATH"
  for dir in "${dirs[@]}"; do
    [ -d "$dir" ] || continue
    # A name already linked from an earlier folder makes ln fail for that name only.
    ln -s "$dir"/* "$1"/ 2>/dev/null || true
  done
  rm -f "$1/zenity" "$1/kdialog"
}

if [ "${1:-}" = --make ]; then
  mkdir -p "${2:?usage: without_file_dialogs.sh --make DIR}" && make_bin "$2"
  exit
fi

bin="$(mktemp -d "${TMPDIR:-/tmp}/tarn6-path.XXXXXX")"
trap 'rm -rf "$bin"' EXIT
make_bin "$bin"
PATH="$bin" "$@"
