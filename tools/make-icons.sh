#!/usr/bin/env bash
# Renders resources/icons/vantrel.svg into the square RGBA PNGs the shell and
# the desktop entry use (resources/icons/vantrel-<N>.png), then checks them.
# Needs ImageMagick (convert, identify). Output is byte-for-byte reproducible:
# metadata chunks that carry timestamps are stripped.
set -euo pipefail

icons_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../resources/icons" && pwd)"
svg="$icons_dir/vantrel.svg"
sizes=(256 128 96 64 48 32 24 16)

for tool in convert identify; do
  command -v "$tool" >/dev/null || { echo "make-icons: $tool (ImageMagick) is required" >&2; exit 1; }
done

# Rasterise once at 4x the largest size and scale down from there, so every
# size gets the same antialiasing instead of the renderer's own at small sizes.
master="$(mktemp --suffix=.png)"
trap 'rm -f "$master"' EXIT
convert -background none -density 288 "$svg" -resize 1024x1024! PNG32:"$master"

status=0
for n in "${sizes[@]}"; do
  out="$icons_dir/vantrel-$n.png"
  convert "$master" -filter Lanczos -resize "${n}x${n}!" -strip PNG32:"$out"
  got="$(identify -format '%w %h %[channels] %z' "$out")"
  if [[ "$got" != "$n $n srgba 8" ]]; then
    echo "make-icons: $out is '$got', expected '$n $n srgba 8'" >&2
    status=1
  else
    echo "make-icons: $out ${n}x${n} RGBA 8-bit"
  fi
done
exit "$status"
