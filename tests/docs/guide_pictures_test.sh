#!/usr/bin/env bash
# Every picture the guides show is one a test takes of the real window, in the folder that
# test saves it to (or, for the window tests that save under K2F_LOOK_DIR, kept in docs/pictures/), so a guide never points at a picture no run makes; and both guides
# show the same pictures.
#   bash tests/docs/guide_pictures_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2
failures=0
fail() { echo "guide_pictures: $*" >&2; failures=$((failures + 1)); }
pictures() { grep -oE '!\[[^]]*\]\(\.\./[^)]+\)' "$1" | sed -E 's/.*\(\.\.\/([^)]+)\)/\1/' | sort -u; }

for guide in docs/使用说明.md docs/guide.md; do
  [ -f "$guide" ] || { fail "$guide is missing"; continue; }
  while IFS= read -r picture; do
    name="$(basename "$picture")"
    case "$(dirname "$picture")" in
      build/win32/look)  # window_STEP.png, from a shot of the window's end-to-end run
        step="${name#window_}"
        step="${step%.png}"
        grep -qE "(shot \"\\\$[a-z]+\"|answer_dialog .*\") $step\$" tests/win32/window_end_to_end.sh ||
          fail "$guide: no test takes $picture" ;;
      docs/pictures)  # saved by a window test under K2F_LOOK_DIR, kept with the guides
        [ -f "$picture" ] || fail "$guide: $picture is missing"
        grep -rqF "\"${name%.png}" tests/host tests/win32 || fail "$guide: no test takes $picture" ;;
      build-package/look) grep -qF "/$name" tests/package/deb_test.sh || fail "$guide: no test takes $picture" ;;
      build-windows/package/look) grep -qF "/$name" tests/windows/installer_test.sh || fail "$guide: no test takes $picture" ;;
      *) fail "$guide: $picture is not in a folder the tests save pictures to" ;;
    esac
  done < <(pictures "$guide")
done
diff <(pictures docs/使用说明.md) <(pictures docs/guide.md) >/dev/null || fail "the two guides show different pictures"
[ "$failures" -eq 0 ] || exit 1
echo "guide_pictures: every picture of the guides is taken by a test"
