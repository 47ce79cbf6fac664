#!/usr/bin/env bash
# Builds the preview's Debian package with cpack, as a release pipeline does, checks its fields and files,
# lets lintian judge it (its whole output, infos and the overrides with their reasons, goes to the log),
# unpacks it into a scratch root and runs the preview installed there on the sample update.
#
# usage: check-deb-package.sh BUILD_DIR SAMPLE_PAYLOAD SOURCE_DIR
set -euo pipefail

build=$1 sample_payload=$2 source_dir=$3
failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== cpack -G DEB"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out"
packages=("$scratch"/out/update-check-preview_*.deb)
[[ ${#packages[@]} -eq 1 && -f ${packages[0]} ]] || {
    echo "FAIL: cpack made no update-check-preview package: $(ls "$scratch/out")"
    exit 1
}
deb=${packages[0]}
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "== its fields"
field() { dpkg-deb --field "$deb" "$1"; }
version=$(sed -n '1s/^update-check-preview (\([^)]*\)).*/\1/p' "$source_dir/packaging/deb/changelog")
[[ $(field Package) == update-check-preview ]] || fail "Package is '$(field Package)'"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture is '$(field Architecture)'"
[[ $(field Version) == "$version" ]] ||
    fail "Version is '$(field Version)', the changelog's newest entry is '$version'"
depends=$(field Depends)
# From dpkg-shlibdeps, for the preview and the tool it runs, and the validator of desktop entries.
for package in libc6 libqt6core6 libqt6gui6 libqt6widgets6 desktop-file-utils; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends has no $package: $depends"
done

echo "== lintian"
lintian_output=$(lintian --display-info --show-overrides "$deb" 2>&1) || true
echo "$lintian_output"
grep -E '^(E|W): ' <<<"$lintian_output" && fail "lintian finds errors or warnings"

echo "== installed into a scratch root"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/update_check-preview usr/libexec/update_check/sandbox usr/libexec/update_check/sudo \
    usr/libexec/update_check/update_check usr/share/man/man1/update_check-preview.1.gz \
    usr/share/bash-completion/completions/update_check-preview \
    usr/share/doc/update-check-preview/copyright usr/share/doc/update-check-preview/changelog.gz; do
    [[ -f $root/$file ]] || fail "the package has no /$file"
done
found=$(MANPATH=$root/usr/share/man man -w update_check-preview 2>&1) || true
[[ $found == "$root/usr/share/man/man1/update_check-preview.1.gz" ]] || fail "man finds '$found'"

echo "== the installed preview on the sample update"
status=0
"$root/usr/bin/update_check-preview" --app "$sample_payload" --from 1.1.1 >"$scratch/report" 2>&1 || status=$?
cat "$scratch/report"
[[ $status -eq 0 ]] || fail "the installed preview exited with $status"
grep -q '^Verdict: hands over to the camera application after 3 starts and 2 reboots; no section is left due. 0 errors' \
    "$scratch/report" || fail "the installed preview's verdict is not the sample's"

if ((failures)); then
    echo "$failures problems with $(basename "$deb")"
    exit 1
fi
echo "$(basename "$deb"): built, lintian clean, installed and run"
