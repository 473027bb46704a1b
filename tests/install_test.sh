#!/usr/bin/env bash
# Installs the build into a scratch prefix, then configures and builds the
# example consumer project against the installed package for a bare ARM
# target: its sounds are converted at build time into the build tree, each
# with a C header, and a C file that reads them through those headers is
# compiled and linked with them. An edited input is converted again while
# the other is not.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
for tool in arm-none-eabi-gcc arm-none-eabi-nm; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed (Debian: gcc-arm-none-eabi)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/notebake bin/pcmar share/man/man1/notebake.1 share/man/man1/pcmar.1 \
         share/cmake/NotebakePcmar/NotebakePcmarConfig.cmake share/cmake/NotebakePcmar/NotebakePcmarHelpers.cmake; do
  [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done

mkdir "$work/sounds"
cp "$source/examples/theme.mid" "$source/examples/chime.wav" "$work/sounds/"
cmake -S "$source/examples/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/examples/consumer/arm-none-eabi.cmake" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DSOUND_DIR="$work/sounds" >/dev/null
cmake --build "$work/consumer" >"$work/first.log" 2>&1 || { cat "$work/first.log"; fail "first build"; }

elf="$work/consumer/sound_check.elf"
symbols=$(arm-none-eabi-nm "$elf")
grep -q ' R theme$' <<<"$symbols" || fail "no global theme in .rodata: $symbols"
grep -q ' R chime$' <<<"$symbols" || fail "no global chime in .rodata: $symbols"
grep -q ' T sound_check$' <<<"$symbols" || fail "the C file is not in the program: $symbols"
grep -q '^\.word 3$' "$work/consumer/samples/chime.s" || fail "RATE_INDEX 3 not passed to pcmar"
grep -q '^\.long 0x5ab$' "$work/consumer/samples/chime.s" || fail "LOOP 1000 not passed to pcmar"
grep -q 'CHIME_SAMPLE_COUNT' "$work/consumer/samples/include/chime.h" || fail "no header for chime"
[ -z "$(find "$work/sounds" -name '*.s')" ] || fail "outputs written beside the sources"
[ -z "$(find "$work/consumer" -name '*.mid' -o -name '*.wav')" ] || fail "sources copied into the build tree"
commands=$(ninja -C "$work/consumer" -t commands)
[ "$(grep -c -- '--lenient' <<<"$commands")" = 2 ] || fail "--lenient not passed to both tools: $commands"
[ "$(grep -c -- '--quiet' <<<"$commands")" = 2 ] || fail "--quiet not passed to both tools: $commands"
[ "$(grep -c -- 'notebake.*--exact-timing' <<<"$commands")" = 1 ] || fail "--exact-timing not passed to notebake: $commands"
if grep -q 'in :' "$work/first.log"; then fail "a report in the build log"; fi

# An edited .wav is converted again; the .mid is not.
sleep 1; touch "$work/sounds/chime.wav"
cmake --build "$work/consumer" >"$work/second.log" 2>&1 || { cat "$work/second.log"; fail "second build"; }
grep -q 'Converting chime.wav' "$work/second.log" || fail "edited chime.wav not converted again"
if grep -q 'Converting theme.mid' "$work/second.log"; then fail "unchanged theme.mid converted again"; fi
cmake --build "$work/consumer" >"$work/third.log" 2>&1
grep -q 'no work to do' "$work/third.log" || { cat "$work/third.log"; fail "a build with nothing changed did work"; }

# A symbol prefix, and a file name that is no C identifier.
mkdir "$work/prefixed"
cp "$source/examples/theme.mid" "$work/sounds/01-intro.mid"
cat >"$work/prefixed/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(prefixed NONE)
find_package(NotebakePcmar 1 REQUIRED)
notebake_add_sequences(sequences SYMBOL_PREFIX snd_ "$work/sounds/01-intro.mid" "$work/sounds/theme.mid")
add_custom_target(all_sequences ALL DEPENDS \${sequences})
CMAKE
cmake -S "$work/prefixed" -B "$work/prefixed/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/prefixed/build" >"$work/prefixed.log" 2>&1 || { cat "$work/prefixed.log"; fail "prefixed build"; }
grep -q '^snd_01_intro:$' "$work/prefixed/build/sequences/01-intro.s" || fail "01-intro.mid not labelled snd_01_intro"
grep -q '^snd_theme:$' "$work/prefixed/build/sequences/theme.s" || fail "theme.mid not labelled snd_theme"
echo "installed package consumed: 1 passed, 0 failed"
