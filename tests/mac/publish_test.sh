#!/bin/bash
# The scripts of the release workflow's last steps, against stand-ins of spctl, codesign and gh
# (tests/mac/standins), with scripts/package, scripts/render-formula and ruby as they are: the
# verification, the archive and its formula, the publication of the verified artifact, and the
# ad-hoc signing of the macOS workflow. Each one's path where all goes well and each failure it
# must report.
#   publish_test.sh       (the scripts run under TESSARY_TEST_BASH, default bash)
. "$(dirname "$0")/lib.sh"
version=$("$source_dir/scripts/project" version)
archive=$("$source_dir/scripts/project" archive)
p="$work/prefix"
mkdir -p "$p/bin"
printf 'tessary\n' >"$p/bin/tessary"; printf 'replay\n' >"$p/bin/tessary-replay"; ln -s tessary "$p/bin/tessary-doctor"
printf '%s\n' '### Added' '- Its manual pages.' >"$work/notes-0"

# ---- verify-release ----
cat >"$work/check-install" <<'RECORDER'
#!/bin/sh
echo "check-install [$1] [$2]" >>"$STANDIN_LOG"
[ -z "${CHECK_INSTALL_FAILS:-}" ] || { echo "FAIL: tessary: signed by a Developer ID Application certificate"; exit 1; }
echo "0 failed"
RECORDER
chmod +x "$work/check-install"
export TESSARY_CHECK_INSTALL="$work/check-install" TESSARY_SPCTL_RETRY_SECONDS=0
run verify-release "$p"
check "verify-release: checked, then accepted by Gatekeeper" status_is 0
check "  check-install developer-id" called "check-install [$p] [developer-id]"
check "  Gatekeeper asked about tessary-replay for install" called "spctl [--assess] [--type] [install] [-vv] [$p/bin/tessary-replay]"
check "  the execute assessment printed, not judged" says "does not seem to be an app"
SPCTL_COUNTER="$work/spctl-count" SPCTL_ACCEPT_FROM=3 run verify-release "$p"
check "verify-release: accepted on the third try passes" status_is 0
SPCTL_REJECT=1 run verify-release "$p"
check "verify-release: never accepted fails after six tries" status_is 1
check "  six tries" test "$(grep -c "^spctl \[--assess\] \[--type\] \[install\] \[-vv\] \[$p/bin/tessary\]\$" "$STANDIN_LOG")" -eq 6
check "  naming the executable" says "Gatekeeper does not accept tessary as notarized Developer ID code"
SPCTL_SOURCE="Developer ID" run verify-release "$p"
check "verify-release: accepted but not as notarized fails" status_is 1
CHECK_INSTALL_FAILS=1 run verify-release "$p"
check "verify-release: a failing check-install fails" says "the installed tree fails scripts/check-install developer-id"

# ---- archive-and-formula ----
mkdir -p "$p/share/man/man1"
for page in tessary tessary-doctor tessary-replay; do printf '.TH %s 1\n' "$page" >"$p/share/man/man1/$page.1"; done
chmod +x "$p/bin/tessary" "$p/bin/tessary-replay"
base="https://github.com/example/tessary/releases/download/v$version"
run archive-and-formula "$p" "$work/dist" developer-id "$base" https://github.com/example/tessary
check "archive-and-formula: the archive, its SHA-256 and the formula" status_is 0
check "  the archive named as scripts/project archive names it" test -s "$work/dist/$archive"
check "  nothing else in the folder" test "$(ls "$work/dist" | tr '\n' ' ')" = "$archive $archive.sha256 tessary.rb "
check "  its SHA-256 checks" sh -c "cd '$work/dist' && shasum -a 256 -c '$archive.sha256'"
check "  the unpacked tree checked" grep -q "^check-install \[.*/tessary-$version\] \[developer-id\]\$" "$STANDIN_LOG"
check "  the formula names the archive's address" grep -qx "  url \"$base/$archive\"" "$work/dist/tessary.rb"
check "  and its hash" grep -qx "  sha256 \"$(cut -d' ' -f1 "$work/dist/$archive.sha256")\"" "$work/dist/tessary.rb"
check "  the listing printed" says "tessary-$version/bin/tessary-doctor -> tessary"
CHECK_INSTALL_FAILS=1 run archive-and-formula "$p" "$work/dist2" adhoc "$base" https://github.com/example/tessary
check "archive-and-formula: an unpacked tree that fails its check fails" says "the unpacked archive fails scripts/check-install adhoc"
run archive-and-formula "$p" "$work/dist3" adhoc "$base" 'https://github.com/example/tessary"'
check "archive-and-formula: a formula refused fails" says "scripts/render-formula failed"
rm "$p/bin/tessary-doctor"; cp "$p/bin/tessary" "$p/bin/tessary-doctor"
run archive-and-formula "$p" "$work/dist4" adhoc "$base" https://github.com/example/tessary
check "archive-and-formula: a tree scripts/package refuses fails" says "scripts/package failed"
rm "$p/bin/tessary-doctor"; ln -s tessary "$p/bin/tessary-doctor"
unset TESSARY_CHECK_INSTALL

# ---- publish-release ----
cp "$work/notes-0" "$work/dist/notes.md"
GH_NOTES_COPY="$work/published-notes" run publish-release "v$version" "$work/dist"
check "publish-release: the verified artifact published" status_is 0
check "  gh release create with the three files" called "gh [release] [create] [v$version] [--verify-tag] [--title] [tessary $version] [--notes-file] [$work/dist/release-notes.md] [$work/dist/$archive] [$work/dist/$archive.sha256] [$work/dist/tessary.rb]"
check "  the notes are the changelog's section" grep -qx -- "- Its manual pages." "$work/published-notes"
check "  with how to check the download" grep -q "shasum -a 256 -c $archive.sha256" "$work/published-notes"
printf 'changed' >>"$work/dist/$archive"
run publish-release "v$version" "$work/dist"
check "publish-release: an archive that no longer matches its SHA-256: refused" says "$archive does not match its SHA-256"
check "  nothing published" not_called gh
rm "$work/dist/notes.md"
run publish-release "v$version" "$work/dist"
check "publish-release: no notes: refused" says "the artifact has no notes.md"
run publish-release "v9.9.9" "$work/dist"
check "publish-release: a tag of another version: refused" says "the tag v9.9.9 does not name the project's version"

# ---- sign-adhoc ----
run sign-adhoc "$p"
check "sign-adhoc: signed ad-hoc, scripts/sign's words shown" status_is 0
check "  the warning shown" says "ask for the grant again after each update"
check "  ad-hoc" grep -q '^codesign .*\[--sign\] \[-\]' "$STANDIN_LOG"
rm "$p/bin/tessary-doctor"; cp "$p/bin/tessary" "$p/bin/tessary-doctor"
run sign-adhoc "$p"
check "sign-adhoc: a failing scripts/sign fails" status_is 1
check "  its reason shown" says "tessary-doctor is not a symbolic link to tessary"
check "  and the step's error names it" says "::error::scripts/sign failed (status 1): scripts/sign:"

finish
