#!/usr/bin/env bash
# Runs the project on a fresh Debian 12: a minimal root (debootstrap --variant=minbase
# bookworm, plus git) made once and kept as a tarball outside the clone, unpacked anew for
# every run, with /proc, /sys, /dev, /dev/pts and /dev/fuse bound into it. The committed
# tree (HEAD) is cloned into the root and the steps run there as a new user would run them.
#   bash scripts/fresh-root.sh            the window alone, the README's test command, then the package tests
#   bash scripts/fresh-root.sh --window   scripts/run.sh alone: it builds the window from the window's packages,
#                                         then opens it on Xvfb and keeps a picture of it
#   bash scripts/fresh-root.sh --cheap    scripts/deps.sh, the configure step and the tool check
#   bash scripts/fresh-root.sh --package  the package tests only
# As root. The tarball lives in $K2F_FRESH_ROOTS (default /var/cache/kestrand2file); the
# pictures of the windows are kept in $K2F_FRESH_LOOK (default its look/), the root being
# removed at the end. Each step says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
mode="${1:-full}"
case "$mode" in full | --window | --cheap | --package) ;; *)
  echo "usage: bash scripts/fresh-root.sh [--window | --cheap | --package]" >&2
  exit 2
  ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "fresh-root: must run as root (debootstrap, chroot, mounts)" >&2; exit 2; }

roots="${K2F_FRESH_ROOTS:-/var/cache/kestrand2file}"
tarball="$roots/bookworm-minbase-git.tar"
look="${K2F_FRESH_LOOK:-$roots/look}"
mkdir -p "$roots"

# True when something is mounted at or below $1.
has_mounts() { [ -n "$(findmnt -rn -o TARGET -R "$1" 2>/dev/null; findmnt -rn -o TARGET | awk -v p="$1/" 'index($0, p) == 1')" ]; }

# Removes a root only once nothing is mounted in it: unmounts what we bound (deepest
# first), then looks again, and leaves the folder in place with a message if a mount stays.
remove_root() {
  local root="$1" target
  [ -d "$root" ] || return 0
  while IFS= read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
  done < <(findmnt -rn -o TARGET | awk -v p="$root/" 'index($0, p) == 1' | sort -r)
  if has_mounts "$root"; then
    echo "fresh-root: $root still has mounts, left in place:" >&2
    findmnt -rn -o TARGET | awk -v p="$root/" 'index($0, p) == 1' >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

if [ ! -f "$tarball" ]; then
  command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  staging="$(mktemp -d "$roots/make.XXXXXX")"
  trap 'remove_root "$staging"' EXIT
  echo "fresh-root: making the minimal root once (debootstrap --variant=minbase bookworm, plus git)" >&2
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$staging" http://deb.debian.org/debian >"$roots/debootstrap.log" 2>&1 ||
    { tail -20 "$roots/debootstrap.log" >&2; exit 1; }
  # The same package sources as a Debian 12 installation.
  cat >"$staging/etc/apt/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  apt-get -o Dir="$staging" clean 2>/dev/null || rm -rf "$staging/var/cache/apt/archives/"*.deb
  tar -C "$staging" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  remove_root "$staging"
  trap - EXIT
fi

root="$(mktemp -d "$roots/root.XXXXXX")"
trap 'remove_root "$root"' EXIT
tar -C "$root" -xf "$tarball"
# The root's / is mktemp's folder, and the tarball's too: 0700 would keep every user but
# root out of the whole system (apt's _apt, a test that drops to nobody).
chmod 755 "$root"
for dir in /proc /sys /dev /dev/pts; do
  mount --bind "$dir" "$root$dir"
done
[ -e /dev/fuse ] && mount --bind /dev/fuse "$root/dev/fuse"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# apt settings of this machine (a package mirror, a proxy) carry over, as they would for
# any program installed here.
cp -a /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/" 2>/dev/null || true

# The committed tree, as a newcomer's clone.
git clone -q --no-hardlinks "$repo" "$root/src/kestrand2file"
git -C "$root/src/kestrand2file" checkout -q "$(git rev-parse HEAD)"

inside() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb bash -c "cd /src/kestrand2file && $1"; }
# Runs STEP in the root and says how long it took.
step() {
  local name="$1" start=$SECONDS
  inside "$2" || { echo "fresh-root: $name failed after $((SECONDS - start)) s" >&2; return 1; }
  echo "fresh-root: $name passed in $((SECONDS - start)) s" >&2
}

# run.sh on the fresh root: the window's packages alone build the program, which without a
# display says so and ends with status 2; none of the tests' Wine, MinGW or clang came with them.
window_alone='bash scripts/run.sh >/tmp/run.out 2>&1; status=$?; tail -3 /tmp/run.out
  [ $status -eq 2 ] && grep -q "无法打开窗口" /tmp/run.out || { echo "fresh-root: run.sh gave status $status"; exit 1; }
  for p in wine64 g++-mingw-w64-x86-64-posix clang libgtest-dev; do
    ! dpkg-query -W -f="\${Status}" $p 2>/dev/null | grep -q "install ok installed" || { echo "fresh-root: run.sh installed $p"; exit 1; }
  done'
# The same command on a display: a fresh root has none, so Xvfb and the tools that take
# the picture come first (they are not the program's). The window must open; its picture
# is kept to be looked at (Chinese texts, not boxes; the menus; the list).
window_shown='DEBIAN_FRONTEND=noninteractive apt-get install -y -qq xvfb xauth xdotool x11-apps imagemagick >/tmp/display.log 2>&1 ||
    { tail -5 /tmp/display.log; exit 1; }
  rm -f /tmp/run_window.png
  xvfb-run -a -s "-screen 0 1024x768x24" bash scripts/window-picture.sh "^Kestrand2File " /tmp/run_window.png bash scripts/run.sh'
# Kept at the end, passed or failed, before the root goes.
keep_pictures() {
  local pictures=("$root"/tmp/run_window.png "$root"/src/kestrand2file/build-package/look/*.png) kept=0 picture
  for picture in "${pictures[@]}"; do
    [ -f "$picture" ] || continue
    mkdir -p "$look" && cp "$picture" "$look/" && kept=$((kept + 1))
  done
  [ $kept -eq 0 ] || echo "fresh-root: $kept pictures of the windows are in $look" >&2
}
trap 'keep_pictures; remove_root "$root"' EXIT
# A step that fails leaves no picture of an earlier run in its place.
case "$mode" in full | --window) rm -f "$look"/run_window.png ;; esac
case "$mode" in full | --package) rm -f "$look"/desktop_*.png ;; esac

case "$mode" in
  --window)
    step "run.sh without a display" "$window_alone"
    step "run.sh on Xvfb" "$window_shown"
    ;;
  --cheap)
    step "deps, configure and tool check" 'bash scripts/deps.sh && cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && bash scripts/check-tools.sh'
    ;;
  --package)
    step "package tests" 'bash scripts/package.sh && bash tests/package/deb_test.sh build-package/kestrand2file_*.deb'
    ;;
  full)
    step "run.sh without a display" "$window_alone"
    step "run.sh on Xvfb" "$window_shown"
    step "test.sh" 'bash scripts/test.sh'
    step "package tests" 'bash scripts/package.sh && bash tests/package/deb_test.sh build-package/kestrand2file_*.deb'
    ;;
esac
echo "fresh-root: passed ($mode)" >&2
