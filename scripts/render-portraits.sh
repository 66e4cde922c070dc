#!/usr/bin/env bash
# Renders the mascot portraits from their SVG sources (webui/art/) into the
# 256 x 256, 8-bit RGBA PNGs the page loads. rsvg-convert draws the SVG (or
# ImageMagick alone when it is missing); ImageMagick then writes it as PNG32,
# because rsvg-convert stores fully opaque pictures as RGB without alpha.
# Run it again after editing a source. An optional argument names another
# output folder (the page tests use it to check the PNGs are up to date).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ART="$ROOT/webui/art"
OUT="${1:-$ROOT/webui}"
mkdir -p "$OUT"

if ! command -v convert >/dev/null 2>&1; then
  echo "render-portraits: needs ImageMagick (and preferably librsvg2-bin)" >&2
  exit 1
fi

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

for mood in idle alert; do
  src="$ART/pellu_tarn6_$mood.svg"
  dst="$OUT/pellu_tarn6_$mood.png"
  if command -v rsvg-convert >/dev/null 2>&1; then
    rsvg-convert --width 256 --height 256 --format png --output "$TMP/$mood.png" "$src"
  else
    convert -background none "$src" -resize '256x256!' "$TMP/$mood.png"
  fi
  # No time stamps in the file, so an unchanged source renders to the same bytes.
  convert "$TMP/$mood.png" -strip -depth 8 -define png:exclude-chunks=date,time "PNG32:$dst"
  echo "render-portraits: $dst"
done
