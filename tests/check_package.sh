#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of a build, as a user gets it: made by cpack, with a
# dependency on the package of every library that its program and module
# link or open; installed with dpkg -i, its /usr/bin/quiltra converting the
# example GIF and PNG to every scene kind, to the bytes the build's own
# program writes; and removed with dpkg -r, which leaves none of its files.
# It changes the system, so it runs as root alone (CI runs it) and only
# where no quiltra is installed.
#
#   check_package.sh BUILD_DIR SOURCE_DIR "KIND;..." MULTIARCH
set -euo pipefail
build=$1
source=$2
IFS=';' read -ra kinds <<< "$3"
multiarch=$4  # the libraries' folder of the build's architecture, x86_64-linux-gnu

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*"
  exit 1
}
[[ $(id -u) == 0 ]] || skip "installing a package with dpkg -i needs root"
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" > /dev/null ||
    skip "making the package needs $tool (scripts/install-packages package)"
done
if dpkg-query -W -f='${Status}' quiltra 2> /dev/null | grep -q ' installed$'; then
  skip "a quiltra package is installed on this system already"
fi
[[ ! -e /usr/bin/quiltra ]] || skip "/usr/bin/quiltra exists on this system already"

work=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then dpkg -r quiltra > /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/package" > "$work/cpack.log" 2>&1) ||
  fail "cpack -G DEB: $(cat "$work/cpack.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$work/package/quiltra_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") among: $(ls "$work/package")"

# The package of every library that a file of the package links or opens
# (each name the program opens is in it as text, as each linked one is) is
# among its dependencies.
depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g') "
dpkg-deb -x "$deb" "$work/root"
sonames=()
while IFS= read -r -d '' file; do
  if [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]]; then
    mapfile -t -O "${#sonames[@]}" sonames < <(strings -a "$file" |
      grep -E '^lib[^/ ]+\.so(\.[0-9]+)*$')
  fi
done < <(find "$work/root" -type f -print0)
[[ " ${sonames[*]} " == *" libc.so.6 "* ]] || fail "no library names found in the package"
for soname in "${sonames[@]}"; do
  owner=$(dpkg-query -S "*/$multiarch/$soname" 2> /dev/null | head -n 1 | sed 's/[:,].*//') ||
    fail "no installed package holds $soname"
  [[ $depends == *" $owner "* ]] || fail "the package needs $soname, but depends on:$depends"
done

dpkg -i "$deb" > "$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
installed=true
mapfile -t files < <(dpkg-query -L quiltra)
for wanted in /usr/bin/quiltra /usr/share/man/man1/quiltra.1; do
  [[ " ${files[*]} " == *" $wanted "* ]] || fail "the package does not install $wanted"
done
[[ " ${files[*]} " == *"/quiltra/quiltra-mesh.so "* ]] ||
  fail "the package does not install the mesh builder quiltra-mesh.so"

mkdir "$work/out"
for kind in "${kinds[@]}"; do
  "$build/quiltra" /S1 "$source/examples/quiltra.gif" "$work/out/expected.$kind" > /dev/null ||
    fail "the build's program did not convert the example to .$kind"
  for picture in quiltra.gif quiltra.png; do
    scene=$work/out/$picture.$kind
    /usr/bin/quiltra /S1 "$source/examples/$picture" "$scene" > "$work/console" ||
      fail "/usr/bin/quiltra did not convert $picture to .$kind: $(cat "$work/console")"
    cmp -s "$scene" "$work/out/expected.$kind" ||
      fail "/usr/bin/quiltra wrote another $picture.$kind than the build's program"
  done
done

dpkg -r quiltra > "$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
installed=false
status=$(dpkg-query -W -f='${Status}' quiltra 2> /dev/null || true)
[[ -z $status || $status == *not-installed ]] || fail "after dpkg -r the package is '$status'"
for path in "${files[@]}"; do
  [[ -e $path ]] || continue
  # A folder that other packages share stays.
  [[ -d $path ]] && dpkg-query -S "$path" > /dev/null 2>&1 && continue
  fail "dpkg -r left $path"
done
echo "quiltra_${version}_$(dpkg --print-architecture).deb: built, installed," \
     "converted ${kinds[*]} from GIF and PNG, removed"
