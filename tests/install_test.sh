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
for f in bin/notebake bin/pcmar bin/soundbank share/man/man1/notebake.1 share/man/man1/pcmar.1 share/man/man1/soundbank.1 \
         share/cmake/NotebakePcmar/NotebakePcmarConfig.cmake share/cmake/NotebakePcmar/NotebakePcmarHelpers.cmake; do
  [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done

mkdir "$work/sounds"
cp "$source/examples/theme.mid" "$source/examples/chime.wav" "$work/sounds/"
# The lock file is written back by the build: the test's own copy.
cp "$source/examples/consumer/sounds.lock" "$work/sounds.lock"
cmake -S "$source/examples/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/examples/consumer/arm-none-eabi.cmake" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DSOUND_DIR="$work/sounds" -DSOUND_LOCK="$work/sounds.lock" >/dev/null
cmake --build "$work/consumer" >"$work/first.log" 2>&1 || { cat "$work/first.log"; fail "first build"; }

elf="$work/consumer/sound_check.elf"
symbols=$(arm-none-eabi-nm "$elf")
grep -q ' R theme$' <<<"$symbols" || fail "no global theme in .rodata: $symbols"
grep -q ' R chime$' <<<"$symbols" || fail "no global chime in .rodata: $symbols"
grep -q ' T sound_check$' <<<"$symbols" || fail "the C file is not in the program: $symbols"
grep -q ' R sounds$' <<<"$symbols" || fail "no sound bank in the program: $symbols"
grep -q 'SOUND_CHIME = 1' "$work/consumer/banks/include/sounds.h" || fail "the bank's IDs are not the lock file's"
grep -q '^\.word 3$' "$work/consumer/samples/chime.s" || fail "RATE_INDEX 3 not passed to pcmar"
grep -q '^\.long 0x5ab$' "$work/consumer/samples/chime.s" || fail "LOOP 1000 not passed to pcmar"
grep -q 'CHIME_SAMPLE_COUNT' "$work/consumer/samples/include/chime.h" || fail "no header for chime"
[ -z "$(find "$work/sounds" -name '*.s')" ] || fail "outputs written beside the sources"
[ -z "$(find "$work/consumer" -name '*.mid' -o -name '*.wav')" ] || fail "sources copied into the build tree"
commands=$(ninja -C "$work/consumer" -t commands)
[ "$(grep -c -- '--lenient' <<<"$commands")" = 2 ] || fail "--lenient not passed to both tools: $commands"
[ "$(grep -c -- '--quiet' <<<"$commands")" = 3 ] || fail "--quiet not passed to the three tools: $commands"
[ "$(grep -c -- 'notebake.*--exact-timing' <<<"$commands")" = 1 ] || fail "--exact-timing not passed to notebake: $commands"
if grep -q 'in :' "$work/first.log"; then fail "a report in the build log"; fi

# The reports of the two calls, one entry a file; the budgets were passed on.
python3 - "$work/consumer" <<'PY' || fail "the build's reports"
import json, sys
music = json.load(open(sys.argv[1] + "/music.json"))
samples = json.load(open(sys.argv[1] + "/samples.json"))
assert music["tool"] == "notebake" and [e["label"] for e in music["inputs"]] == ["theme"], music
assert samples["tool"] == "pcmar" and [e["label"] for e in samples["inputs"]] == ["chime"], samples
assert music["inputs"][0]["converted"] and samples["inputs"][0]["output_format"]["rate"] == 32000
PY
[ "$(grep -c -- '--max-bytes=4096 --max-voices=8' <<<"$commands")" = 1 ] || fail "budgets not passed to notebake: $commands"
[ "$(grep -c -- '--normalize --trim=-60' <<<"$commands")" = 1 ] || fail "NORMALIZE and TRIM not passed to pcmar: $commands"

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
# A budget stops the build: the file over it names the measure, and its
# old output stays as it was.
mkdir "$work/budget"
cat >"$work/budget/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(budget NONE)
find_package(NotebakePcmar 1 REQUIRED)
notebake_add_sequences(sequences MAX_VOICES \${VOICES} "$work/sounds/theme.mid")
add_custom_target(all_sequences ALL DEPENDS \${sequences})
CMAKE
cmake -S "$work/budget" -B "$work/budget/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DVOICES=8 >/dev/null
cmake --build "$work/budget/build" >"$work/budget.log" 2>&1 || { cat "$work/budget.log"; fail "build within budget"; }
cp "$work/budget/build/sequences/theme.s" "$work/theme.before"
cmake -S "$work/budget" -B "$work/budget/build" -DVOICES=1 >/dev/null
if cmake --build "$work/budget/build" >"$work/over.log" 2>&1; then cat "$work/over.log"; fail "a build over budget went on"; fi
grep -q 'theme.mid: 2 voices at once, over the budget of 1 (--max-voices=1)' "$work/over.log" ||
  { cat "$work/over.log"; fail "no budget message"; }
cmp -s "$work/theme.before" "$work/budget/build/sequences/theme.s" || fail "the output over budget was replaced"
echo "installed package consumed: 1 passed, 0 failed"
