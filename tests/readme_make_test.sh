#!/usr/bin/env bash
# Runs the README's Make rules, taken from its text, on the bundled
# examples: from a checkout with no build/ folder, `make` must convert and
# assemble both, and gather them into a bank. Exits 77 (skipped) without
# make or the ARM assembler.
#   tests/readme_make_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
for tool in make arm-none-eabi-as; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (Debian: make, binutils-arm-none-eabi)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The indented lines of the README's "### Make" section, without their
# indent, and the rule that asks for the two objects.
awk '/^### Make$/ { on = 1; next } /^### / { on = 0 } on && /^    / { sub(/^    /, ""); print } on && /^$/ { print }' \
  "$source/README.md" >"$work/rules.mk"
grep -q 'notebake' "$work/rules.mk" || { echo "FAIL: no Make rules found in the README"; exit 1; }
{ printf 'all: build/theme.o build/chime.o build/sounds.o\n\n'; cat "$work/rules.mk"; } >"$work/Makefile"
mkdir -p "$work/music" "$work/sounds"
cp "$source/examples/theme.mid" "$work/music/"
cp "$source/examples/chime.wav" "$work/sounds/"
PATH="$build/notebake:$build/pcmar:$build/soundbank:$PATH" make -C "$work" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; echo "FAIL: make"; exit 1; }
# (Make removes the .s files in between, as it does those of any chain.)
for f in build/theme.o build/chime.o build/sounds.o build/sounds.h; do
  [ -s "$work/$f" ] || { cat "$work/make.log"; echo "FAIL: make made no $f"; exit 1; }
done
grep -qx 'theme' "$work/sounds.lock" || { echo "FAIL: no lock file"; exit 1; }
echo "the README's Make rules made build/theme.o, build/chime.o and the bank"
