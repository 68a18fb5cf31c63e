#!/usr/bin/env bash
# Checks Pelqor as an installed desktop application: the desktop entry, the AppStream metainfo
# and the manual pages against their validators; then makes the package as the README says, with
# `bash scripts/package.sh` in a clean clone of the committed tree (so that a build folder holding
# more than the package's build makes cannot hide a missing program), checks it with lintian,
# installs it, runs the installed programs (the renderer's image must be the built folder's
# (default build), byte for byte; --play must find its sound module without a sound server, say
# so and succeed), finds every manual page, and removes the package again.
# Needs root (or sudo) for dpkg. Exits non-zero at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
work=$(mktemp -d /tmp/pelqor-package.XXXXXX)
installed=false
cleanup() {
  if $installed; then $SUDO dpkg -r pelqor >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

echo "-- desktop-file-validate"
desktop-file-validate data/org.pelqor.Pelqor.desktop
echo "-- appstreamcli validate --no-net"
appstreamcli validate --no-net data/org.pelqor.Pelqor.metainfo.xml | tee "$work/appstream.log"
# Infos may stay; an error or a warning may not.
! grep -E '^[EW]:' "$work/appstream.log" || fail "the metainfo has errors or warnings"
for page in data/man/*.1; do
  echo "-- man --warnings -l $page"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.log" >/dev/null
  if [ -s "$work/man.log" ]; then cat "$work/man.log" >&2; fail "$page has warnings"; fi
done

echo "-- bash scripts/package.sh in a clean clone of $(git rev-parse --short HEAD)"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "package test: the clone has the committed tree only; uncommitted changes are not in its package"
fi
git clone -q --no-checkout . "$work/clone"
git -C "$work/clone" checkout -q --detach "$(git rev-parse HEAD)"
started=$SECONDS
(cd "$work/clone" && bash scripts/package.sh) >"$work/package.log" 2>&1 ||
  { cat "$work/package.log" >&2; fail "bash scripts/package.sh failed in a clean clone"; }
echo "made in $((SECONDS - started)) s"
deb=$(ls "$work"/clone/build/pelqor_*_amd64.deb)
echo "-- lintian $deb"
lintian "$deb" >"$work/lintian.log" 2>&1 || true
sed -i '/running with root privileges/d' "$work/lintian.log"
cat "$work/lintian.log"
! grep -q '^E:' "$work/lintian.log" || fail "lintian found errors"

if dpkg-query -W -f='${Status}' pelqor 2>/dev/null | grep -q "install ok installed"; then
  fail "a pelqor package is already installed; remove it first"
fi
echo "-- dpkg -i"
installed=true
$SUDO dpkg -i "$deb" >/dev/null
[ -x /usr/bin/pelqor ] || fail "no /usr/bin/pelqor"
echo "-- the installed renderer"
/usr/bin/pelqor-render --text "CQ DE QX9QQQ" --qrm --noise 20 -o "$work/installed.wav"
"$build/pelqor-render" --text "CQ DE QX9QQQ" --qrm --noise 20 -o "$work/built.wav"
cmp "$work/installed.wav" "$work/built.wav" || fail "the installed renderer's image differs from the build's"
echo "-- the installed renderer's --play, without a sound server"
PULSE_SERVER=unix:/nonexistent/pelqor XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen \
  /usr/bin/pelqor-render --text "E" --play -o "$work/played.wav" 2>"$work/play.log" ||
  { cat "$work/play.log" >&2; fail "--play failed"; }
cat "$work/play.log"
grep -q "no sound output; nothing was played" "$work/play.log" || fail "--play did not say that nothing was played"
cmp -s "$work/played.wav" <(/usr/bin/pelqor-render --text "E" -o -) || fail "--play changed the image"
echo "-- the installed copy test"
usage=$(/usr/bin/pelqor-copytest --help) || fail "pelqor-copytest --help failed"
[[ $usage == "Usage: pelqor-copytest "* ]] || fail "pelqor-copytest --help gave no usage"
echo "-- man -w, for every program installed"
for program in $(dpkg -L pelqor | grep '^/usr/bin/'); do
  name=$(basename "$program")
  page=$(man -w "$name") || fail "$name has no manual page"
  [ "$page" = "/usr/share/man/man1/$name.1.gz" ] || fail "man -w $name gave '$page'"
done
echo "-- dpkg -r"
$SUDO dpkg -r pelqor >/dev/null
installed=false
[ ! -e /usr/bin/pelqor-render ] && [ ! -e /usr/bin/pelqor-copytest ] && [ ! -e /usr/lib/pelqor ] ||
  fail "the package left files behind"
echo "package test: passed"
