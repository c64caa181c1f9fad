#!/bin/sh
# Builds the Debian package from the current build tree into WORK_DIR and checks what a user
# gets from it: the control fields, that the file list is exactly the expected one, and that the
# desktop entry and metainfo inside it name the program, icon and entry that the package holds.
# usage: check_deb.sh CPACK_CONFIG WORK_DIR APP_ID VERSION
set -eu
config=$1 work=$2 id=$3 version=$4

fail() {
  echo "check_deb: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }

arch=$(dpkg --print-architecture)
deb="$work/dorrin_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb; made: $(ls "$work")"

field() { dpkg-deb --field "$deb" "$1"; }
expect_field() {
  value=$(field "$1")
  [ "$value" = "$2" ] || fail "$1 is '$value', expected '$2'"
}
expect_field Package dorrin
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section net
# Given only by a release's settings; never a placeholder.
case $(field Homepage) in "" | https://?*) ;; *) fail "Homepage '$(field Homepage)' is no https address" ;; esac
case $(field Maintainer) in *example.*) fail "Maintainer '$(field Maintainer)' is a placeholder" ;; esac
case $(field Maintainer) in *?" <"?*@?*">" | [A-Za-z]*[!\>]) ;; *) fail "Maintainer '$(field Maintainer)' is neither 'name <mail>' nor a name" ;; esac
desc_width=$(field Description | awk '{ if (length > w) w = length } END { print w + 0 }')
[ "$desc_width" -le 80 ] || fail "Description has a line of $desc_width columns"
[ -n "$(field Description | sed -n 2p)" ] || fail "Description has no long text"

# Computed from the program's libraries, plus what it loads or needs at run time.
depends=$(field Depends)
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 \
  qt6-qpa-plugins ca-certificates; do
  echo "$depends" | tr ',' '\n' | grep -q "^ *$package" || fail "Depends lacks $package: $depends"
done
# The font is compiled in: no font package may be required.
echo "$depends" | grep -q "fonts-" && fail "Depends names a font package: $depends"

# Regular files only; directories and their modes are the packager's business.
dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ { print $1, $6 }' | sort >"$work/files"
{
  echo "-rwxr-xr-x ./usr/bin/dorrin"
  echo "-rw-r--r-- ./usr/share/applications/$id.desktop"
  for doc in THIRD-PARTY-NOTICES.txt changelog.gz copyright zh-cn.LICENSE.txt zh-cn.ttf; do
    echo "-rw-r--r-- ./usr/share/doc/dorrin/$doc"
  done
  echo "-rw-r--r-- ./usr/share/man/man1/dorrin.1.gz"
  for size in 16 32 48 64 128 256; do
    echo "-rw-r--r-- ./usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  done
  echo "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/$id.svg"
  echo "-rw-r--r-- ./usr/share/metainfo/$id.metainfo.xml"
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" >&2 || fail "file list differs (- expected, + in package)"

tree="$work/tree"
dpkg-deb --extract "$deb" "$tree"
entry="$tree/usr/share/applications/$id.desktop"
# Hints count too: desktop-file-validate exits 0 on them.
hints=$(desktop-file-validate "$entry" 2>&1) || fail "desktop entry does not validate: $hints"
[ -z "$hints" ] || fail "desktop entry has hints: $hints"
"$(dirname "$0")/check_metainfo.sh" "$tree/usr/share/metainfo/$id.metainfo.xml" \
  "$(field Homepage)" || fail "metainfo does not validate"

key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = dorrin ] || fail "Exec is '$(key Exec)'"
[ -x "$tree/usr/bin/$(key Exec)" ] || fail "Exec names no installed program"
[ -f "$tree/usr/share/icons/hicolor/48x48/apps/$(key Icon).png" ] ||
  fail "Icon '$(key Icon)' names no installed icon"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$tree/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo launches no $id.desktop"
grep -q "<release version=\"$version\"" "$tree/usr/share/metainfo/$id.metainfo.xml" ||
  fail "metainfo has no release entry for $version"

# The licences: the project's in Debian's machine-readable format, and the font as the program
# embeds it, as a file beside its licence, named in the notices.
doc="$tree/usr/share/doc/dorrin"
head -n 1 "$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in Debian's machine-readable format"
grep -q '^License: Expat$' "$doc/copyright" || fail "copyright names no MIT (Expat) licence"
grep -q '^License: Arphic-1999$' "$doc/copyright" || fail "copyright names no font licence"
grep -q 'zh-cn.ttf' "$doc/THIRD-PARTY-NOTICES.txt" || fail "the notices do not name the font"
grep -q 'MIT licence, in copyright beside this$' "$doc/THIRD-PARTY-NOTICES.txt" ||
  fail "the notices do not name the project's licence by its file here, copyright"
cmp -s "$doc/zh-cn.LICENSE.txt" "$(dirname "$0")/../../resources/zh-cn.LICENSE.txt" ||
  fail "the font's licence is not its own text"
[ "$(head -c 4 "$doc/zh-cn.ttf" | od -An -tx1 | tr -d ' ')" = 00010000 ] ||
  fail "zh-cn.ttf is no TrueType file"
# The modified font: both faces say how and when it was changed (UTF-16 name records).
python3 -c 'import sys; sys.exit("for the dorrin program".encode("utf-16-be") not in open(sys.argv[1], "rb").read())' \
  "$doc/zh-cn.ttf" || fail "zh-cn.ttf carries no notice of its modification"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^dorrin ($version) " ||
  fail "changelog.gz has no entry for $version"

# A stripped program: the package ships no debug info.
file -L "$tree/usr/bin/dorrin" | grep -q ", stripped" || fail "program is not stripped"
# The README's check of a download, on the package and the SHA256SUMS-linux beside it.
here=$(dirname "$0")
python3 "$here/check_download.py" "$here/../../README.md" SHA256SUMS-linux "$work" ||
  fail "the README's download check does not work on $work"
echo "check_deb: $deb passes"
