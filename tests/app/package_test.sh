#!/usr/bin/env bash
# Tavrel as a user installs it: `cmake --install` into a prefix, then the Debian package that
# scripts/package makes of this build, installed with apt-get, used from its installed paths
# (programs, manual page, completion, desktop entry) and removed again without a trace.
# Skipped (77) only where packages cannot be installed: not root, and no sudo without a password.
# usage: package_test.sh SOURCE_DIR BUILD_DIR MAKE_SAMPLE_GRIDS
set -u
source_dir=$1 build_dir=$2 make_grids=$3
work=$(mktemp -d)
installed=""
as_root=()
cleanup() {
  [ -n "$installed" ] && "${apt_get[@]}" remove -y -qq tavrel >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/test_lib.sh"
version=$(sed -n 's/^project(Tavrel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || {
  echo "FAIL: no version in CMakeLists.txt"
  exit 1
}

# no_png_link PROGRAM: the PNG library is bound at run time, never linked; no build path is
# baked in.
no_png_link() {
  local dynamic
  dynamic=$(readelf -d "$1") || {
    fail "readelf cannot read $1"
    return
  }
  grep -q 'NEEDED.*libpng' <<<"$dynamic" && fail "$1 links the PNG library"
  grep -Eq 'RPATH|RUNPATH' <<<"$dynamic" && fail "$1 keeps a search path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
}

# A sample folder, and what the built program writes for it.
"$make_grids" "$work/grids" 3 --size 300x200 >/dev/null || exit 1
cp -r "$work/grids" "$work/expected"
"$build_dir/src/app/tavrel-batch" --quiet "$work/expected" || exit 1
cp -r "$work/grids" "$work/expected_bar"
"$build_dir/src/app/tavrel-batch" --quiet --legend bar --title 'Höhe' "$work/expected_bar" || exit 1

# cmake --install into a prefix.
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null || fail "cmake --install: exit $?"
for f in bin/Tavrel bin/tavrel-batch share/applications/tavrel.desktop \
  share/icons/hicolor/scalable/apps/tavrel.svg share/man/man1/tavrel-batch.1.gz \
  share/bash-completion/completions/tavrel-batch share/doc/tavrel/README.md \
  share/doc/tavrel/docs/reference.md \
  lib/tavrel/tavrel-video.so lib/tavrel/tavrel-draw.so; do
  [ -s "$work/prefix/$f" ] || fail "cmake --install left out $f"
done
for program in Tavrel tavrel-batch; do
  [ "$("$work/prefix/bin/$program" --version)" = "$program $version" ] ||
    fail "$program --version: '$("$work/prefix/bin/$program" --version)', not '$program $version'"
  no_png_link "$work/prefix/bin/$program"
done
[ -e "$work/prefix/lib/tavrel/tavrel-batch-qt" ] && fail "cmake --install wrote a second tavrel-batch"
for module in tavrel-video.so tavrel-draw.so; do no_png_link "$work/prefix/lib/tavrel/$module"; done
# tavrel-batch starts without Qt: a run that draws with it loads the drawing module.
readelf -d "$work/prefix/bin/tavrel-batch" | grep -q 'NEEDED.*libQt' &&
  fail "tavrel-batch links Qt: $(readelf -d "$work/prefix/bin/tavrel-batch" | grep 'NEEDED.*libQt')"

# The package.
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || {
    echo "SKIPPED: installing a package needs root or sudo without a password"
    exit 77
  }
  as_root=(sudo -n)
fi
if dpkg-query -W -f='${Status}' tavrel 2>/dev/null | grep -q "install ok installed"; then
  echo "SKIPPED: a tavrel package is installed on this machine already; it is left alone"
  exit 77
fi
package=$(bash "$source_dir/scripts/package" "$build_dir") && [ -f "$package" ] || {
  echo "FAIL: scripts/package made no package"
  exit 1
}
echo "package: $package"
[ "$(dpkg-deb -f "$package" Package) $(dpkg-deb -f "$package" Version)" = "tavrel $version" ] ||
  fail "the package is '$(dpkg-deb -f "$package" Package) $(dpkg-deb -f "$package" Version)'"
depends=$(dpkg-deb -f "$package" Depends)
echo "depends: $depends"
for needed in libqt6widgets6 libqt6gui6 libpng16-16 libnettle8 libdeflate0 fonts-liberation; do
  grep -q "$needed" <<<"$depends" || fail "the package does not depend on $needed"
done

# Another apt-get at work (an unattended upgrade) is waited for, not failed on.
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
"${apt_get[@]}" install -y -qq "$package" >"$work/apt.log" 2>&1 || {
  code=$?
  cat "$work/apt.log"
  echo "FAIL: apt-get install: exit $code"
  exit 1
}
installed=yes
files=$(dpkg -L tavrel)

# Used from the installed paths alone, with no build tree in its way.
for program in Tavrel tavrel-batch; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
  [ "$(env PATH=/usr/bin:/bin "$program" --version)" = "$program $version" ] ||
    fail "installed $program --version"
  no_png_link "/usr/bin/$program"
done
cp -r "$work/grids" "$work/installed"
env PATH=/usr/bin:/bin /usr/bin/tavrel-batch --quiet "$work/installed" ||
  fail "the installed tavrel-batch: exit $?"
diff -r "$work/expected" "$work/installed" >/dev/null ||
  fail "the installed tavrel-batch wrote other files than the built one"
# Its video module is found where the package put it.
env PATH=/usr/bin:/bin /usr/bin/tavrel-batch --quiet --animate mp4 "$work/installed" ||
  fail "the installed tavrel-batch made no film: exit $?"
[ -s "$work/installed/installed.tavrel.mp4" ] || fail "the installed tavrel-batch wrote no MP4 film"
# A gallery, whose list of its files binds Nettle's SHA-256 when it is written.
env PATH=/usr/bin:/bin /usr/bin/tavrel-batch --quiet --gallery "$work/installed" ||
  fail "the installed tavrel-batch wrote no gallery: exit $?"
[ -s "$work/installed/.tavrel-gallery/manifest.txt" ] || fail "the installed gallery lists no files"
# And its drawing module: a colour bar and a title as the built program draws them.
cp -r "$work/grids" "$work/installed_bar"
env PATH=/usr/bin:/bin /usr/bin/tavrel-batch --quiet --legend bar --title 'Höhe' "$work/installed_bar" ||
  fail "the installed tavrel-batch drew no colour bar: exit $?"
diff -r "$work/expected_bar" "$work/installed_bar" >/dev/null ||
  fail "the installed tavrel-batch drew another colour bar than the built one"
[ "$(man -w tavrel-batch 2>/dev/null)" = "/usr/share/man/man1/tavrel-batch.1.gz" ] ||
  fail "man -w tavrel-batch: '$(man -w tavrel-batch 2>&1)'"
man -P cat tavrel-batch 2>/dev/null | grep -q -- "--recursive" || fail "the manual page lacks --recursive"
desktop-file-validate /usr/share/applications/tavrel.desktop || fail "the desktop entry is not valid"
[ -s /usr/share/icons/hicolor/scalable/apps/tavrel.svg ] || fail "no icon"
# The completion offers the ramps (and their reverses) after --ramp, the options after "-",
# folders otherwise.
completes() {
  bash -c 'source /usr/share/bash-completion/completions/tavrel-batch
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tavrel_batch; echo "${COMPREPLY[*]}"' _ "$@"
}
[ "$(completes tavrel-batch --ramp v)" = "viridis viridis_r" ] || fail "completion of --ramp v: '$(completes tavrel-batch --ramp v)'"
[ "$(completes tavrel-batch --compression "")" = "default fast small" ] || fail "completion of --compression"
[ "$(completes tavrel-batch --recu)" = "--recursive" ] || fail "completion of --recu"
(cd "$work" && [ "$(completes tavrel-batch -q gri)" = "grids" ]) || fail "completion of a folder"

# Removed without a trace.
"${apt_get[@]}" remove -y -qq tavrel >/dev/null 2>&1 || fail "apt-get remove: exit $?"
installed=""
while read -r path; do
  [ -f "$path" ] && fail "$path is left after removal"
done <<<"$files"
dpkg-query -W -f='${Status}' tavrel 2>/dev/null | grep -q "installed" && fail "tavrel is still installed"

finish "installed, used and removed: $package"
