#!/usr/bin/env bash
# Copies the packaged fonts the program embeds into its own assets folder
# (the build folder's assets/fonts), so the program never depends on where
# Debian keeps them.
set -euo pipefail
dest="$1"
mkdir -p "$dest"
copy_font() {
  local name="$1"
  local src
  src=$(find /usr/share/fonts -name "$name" -print -quit 2>/dev/null || true)
  if [ -n "$src" ]; then cp -u "$src" "$dest/"; else echo "font not found: $name" >&2; fi
}
for f in NotoNaskhArabic-Regular.ttf NotoNaskhArabic-Bold.ttf \
         Lato-Regular.ttf Lato-Medium.ttf Lato-Semibold.ttf Lato-Bold.ttf Lato-Heavy.ttf Lato-Black.ttf \
         MaterialIcons-Regular.ttf \
         LiberationSans-Regular.ttf LiberationSans-Bold.ttf; do
  copy_font "$f"
done
