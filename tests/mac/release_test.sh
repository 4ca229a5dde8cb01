#!/bin/bash
# The scripts of the release workflow's steps, against stand-ins of security, xcrun notarytool,
# ditto, spctl, codesign and gh (tests/mac/standins) and small fixture changelogs
# (tests/mac/changelogs): each one's path where all goes well and each failure it must report.
#   release_test.sh       (the scripts run under TESSARY_TEST_BASH, default bash)
. "$(dirname "$0")/lib.sh"
changelogs="$source_dir/tests/mac/changelogs"
version=$("$source_dir/scripts/project" version)
archive=$("$source_dir/scripts/project" archive)
export GITHUB_ENV="$work/github-env"

# ---- release-secrets ----
secrets_unset() {
  unset DEVELOPER_ID_P12 DEVELOPER_ID_P12_PASSWORD NOTARY_API_KEY NOTARY_API_KEY_ID NOTARY_API_ISSUER \
    NOTARY_APPLE_ID NOTARY_APP_PASSWORD NOTARY_TEAM_ID
}
secrets_unset
: >"$GITHUB_ENV"
DEVELOPER_ID_P12=p12 DEVELOPER_ID_P12_PASSWORD=pw NOTARY_API_KEY=key NOTARY_API_KEY_ID=id NOTARY_API_ISSUER=issuer \
  NOTARY_APPLE_ID=me NOTARY_APP_PASSWORD=pw NOTARY_TEAM_ID=team run release-secrets
check "release-secrets: all set: the API key preferred" status_is 0
check "  NOTARY_AUTH=api-key" grep -qx NOTARY_AUTH=api-key "$GITHUB_ENV"
: >"$GITHUB_ENV"
DEVELOPER_ID_P12=p12 DEVELOPER_ID_P12_PASSWORD=pw NOTARY_API_KEY=key NOTARY_APPLE_ID=me NOTARY_APP_PASSWORD=pw NOTARY_TEAM_ID=team \
  run release-secrets
check "release-secrets: an incomplete API key: the Apple ID" grep -qx NOTARY_AUTH=apple-id "$GITHUB_ENV"
DEVELOPER_ID_P12=p12 NOTARY_API_KEY=key NOTARY_API_KEY_ID=id NOTARY_API_ISSUER=issuer run release-secrets
check "release-secrets: no password of the certificate: no release" status_is 1
check "  naming it" says "missing secrets of the environment 'release': DEVELOPER_ID_P12_PASSWORD"
DEVELOPER_ID_P12=p12 DEVELOPER_ID_P12_PASSWORD=pw NOTARY_APPLE_ID=me run release-secrets
check "release-secrets: no way of notarizing: no release" says "NOTARY_API_KEY+NOTARY_API_KEY_ID+NOTARY_API_ISSUER|NOTARY_APPLE_ID+NOTARY_APP_PASSWORD+NOTARY_TEAM_ID"

# ---- changelog-notes ----
run changelog-notes 0.1.0 "$changelogs/two-releases.md"
check "changelog-notes: the section of 0.1.0" status_is 0
printf '%s\n' '### Added' '- The first release: `tessary`, `tessary-doctor` and `tessary-replay`.' '- Its manual pages.' '' \
  '### Security' '- Signed with Developer ID and notarized.' >"$work/expected"
check "  exactly its lines, without the link definitions or blank ends" cmp "$work/expected" "$work/out"
run changelog-notes 0.2.0 "$changelogs/two-releases.md"
printf '%s\n' '### Added' "- The second release's feature." >"$work/expected"
check "changelog-notes: a section in the middle ends at the next heading" cmp "$work/expected" "$work/out"
run changelog-notes 0.1.0 "$changelogs/unreleased-only.md"
check "changelog-notes: no section of the version (only Unreleased, and 0.1.00): refused" status_is 1
check "  naming the heading it wants" says 'has no section "## [0.1.0] - YYYY-MM-DD"'
run changelog-notes 0.1.0 "$changelogs/empty-section.md"
check "changelog-notes: an empty section: refused" says "the section of 0.1.0 in $changelogs/empty-section.md is empty"
run changelog-notes 0.1.0 "$changelogs/two-sections.md"
check "changelog-notes: two sections of one version: refused" says "has 2 sections of 0.1.0"
run changelog-notes 0.1 "$changelogs/two-releases.md"
check "changelog-notes: a prefix of a version is not the version" status_is 1
run changelog-notes 0.1.0 "$work/none.md"
check "changelog-notes: no changelog: refused" says "cannot read $work/none.md"

# ---- release-version ----
sed "s/0\.1\.0/$version/g" "$changelogs/two-releases.md" >"$work/CHANGELOG.md"
: >"$GITHUB_ENV"
run release-version "v$version" "$work/CHANGELOG.md" "$work/notes.md"
check "release-version: the tag and the section of the project's version" status_is 0
check "  the notes written" grep -qx -- "- Its manual pages." "$work/notes.md"
cp "$work/notes.md" "$work/notes-0"
check "  VERSION for the next steps" grep -qx "VERSION=$version" "$GITHUB_ENV"
run release-version "v$version.1" "$work/CHANGELOG.md" "$work/notes.md"
check "release-version: a tag of another version: refused" says "the tag v$version.1 does not name the project's version $version"
sed "s/0\.1\.0/$version/g" "$changelogs/unreleased-only.md" >"$work/CHANGELOG.md"
run release-version "v$version" "$work/CHANGELOG.md" "$work/notes.md"
check "release-version: a version with no section: refused" status_is 1
check "  saying why" says "no release of $version without its section in $work/CHANGELOG.md"
check "  no notes left" test ! -e "$work/notes.md"

# ---- keychain ----
export DEVELOPER_ID_P12=$(printf 'the certificate' | base64) DEVELOPER_ID_P12_PASSWORD=secret
keychain="$work/kc/tessary-release.keychain-db"
mkdir -p "$work/kc"
: >"$GITHUB_ENV"
run keychain create "$keychain"
check "keychain create: one Developer ID identity" status_is 0
check "  TESSARY_SIGNING_IDENTITY is its hash" grep -qx "TESSARY_SIGNING_IDENTITY=$(printf '%040d' 1)" "$GITHUB_ENV"
check "  the certificate imported for codesign alone" called "security [import] [$work/kc/developer-id.p12] [-k] [$keychain] [-f] [pkcs12] [-P] [secret] [-T] [/usr/bin/codesign]"
check "  the keychain first in the search list, the others kept" called "security [list-keychains] [-d] [user] [-s] [$keychain] [/Users/runner/Library/Keychains/login.keychain-db] [/Library/Keychains/System.keychain]"
check "  the .p12 removed" test ! -e "$work/kc/developer-id.p12"
SECURITY_IDENTITIES=2 run keychain create "$keychain"
check "keychain create: two identities: refused" says "must hold exactly one valid Developer ID Application identity, not 2"
SECURITY_IDENTITIES=0 SECURITY_OTHER_IDENTITY=1 run keychain create "$keychain"
check "keychain create: only an Apple Development identity: refused" says "not 0"
SECURITY_IMPORT_FAIL=1 run keychain create "$keychain"
check "keychain create: a wrong password: refused" says "cannot import DEVELOPER_ID_P12"
check "  the .p12 removed all the same" test ! -e "$work/kc/developer-id.p12"
DEVELOPER_ID_P12= run keychain create "$keychain"
check "keychain create: no certificate: refused" says "DEVELOPER_ID_P12 and DEVELOPER_ID_P12_PASSWORD must be set"
: >"$keychain"
run keychain delete "$keychain"
check "keychain delete: deleted" called "security [delete-keychain] [$keychain]"
run keychain delete "$keychain"
check "keychain delete: none to delete is no failure" status_is 0
unset DEVELOPER_ID_P12 DEVELOPER_ID_P12_PASSWORD

# ---- notarize ----
p="$work/prefix"
mkdir -p "$p/bin"
printf 'tessary\n' >"$p/bin/tessary"; printf 'replay\n' >"$p/bin/tessary-replay"; ln -s tessary "$p/bin/tessary-doctor"
export NOTARY_AUTH=api-key NOTARY_API_KEY="-----BEGIN PRIVATE KEY-----" NOTARY_API_KEY_ID=KEYID NOTARY_API_ISSUER=ISSUER
run notarize "$p" "$work/notary"
check "notarize: an accepted submission passes" status_is 0
check "  the executables zipped with their folder" called "ditto [-c] [-k] [--keepParent] [$p/bin] [$work/notary/notarize.zip]"
check "  the zip holds bin/tessary" sh -c "unzip -l '$work/notary/notarize.zip' | grep -q ' bin/tessary\$'"
check "  submitted with the API key, waited for" called "xcrun [notarytool] [submit] [$work/notary/notarize.zip] [--key] [$work/notary/notary-key.p8] [--key-id] [KEYID] [--issuer] [ISSUER] [--wait] [--timeout] [45m] [--output-format] [json]"
check "  its log printed" says "Ready for distribution"
check "  the key file removed" test ! -e "$work/notary/notary-key.p8"
for answer in Invalid Rejected "In Progress" ""; do
  NOTARY_STATUS=$answer run notarize "$p" "$work/notary"
  check "notarize: an answer '$answer' fails" status_is 1
  check "  naming it" says "notarization: status '$answer' (notarytool exit status 0)"
done
NOTARY_EXIT=1 run notarize "$p" "$work/notary"
check "notarize: Accepted with notarytool failing fails" says "notarization: status 'Accepted' (notarytool exit status 1)"
NOTARY_AUTH=apple-id NOTARY_APPLE_ID=me@example.com NOTARY_APP_PASSWORD=pw NOTARY_TEAM_ID=TEAM run notarize "$p" "$work/notary"
check "notarize: with the Apple ID" called "xcrun [notarytool] [submit] [$work/notary/notarize.zip] [--apple-id] [me@example.com] [--password] [pw] [--team-id] [TEAM] [--wait] [--timeout] [45m] [--output-format] [json]"
NOTARY_AUTH= run notarize "$p" "$work/notary"
check "notarize: no way of notarizing fails before submitting" not_called "xcrun"
unset NOTARY_AUTH NOTARY_API_KEY NOTARY_API_KEY_ID NOTARY_API_ISSUER

finish
