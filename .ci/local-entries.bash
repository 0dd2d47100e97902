# Sourced by .ci/check-metadata, with its finding, check, $scratch and
# $changelog_version: the local changelog entry that the deb workflow adds
# (packaging/local-changelog-entry.cmake), for each kind of release, over
# each kind of changelog version that the archive or a derivative makes; each
# must sort below the version under it, be newer than it, and the releases'
# entries must sort in the releases' order.
check "the local changelog entry for each kind of release, over each kind of changelog version"
# os-release fixtures, each with the suffix its entry must give: a release
# with a number, testing (no VERSION_ID), a root that names nothing, another
# distributor.
declare -A suffixes=(
  [$'ID=debian\nVERSION_ID="12"\nVERSION_CODENAME=bookworm']=deb12u1
  [$'ID=debian\nVERSION_ID="13"\nVERSION_CODENAME=trixie']=deb13u1
  [$'ID=debian\nVERSION_CODENAME=forky']=forky1
  [$'ID=debian']=sid1
  [$'ID=ubuntu\nVERSION_ID="24.04"\nVERSION_CODENAME=noble']=ubuntu24.04u1
)
# What the archive and a derivative put above the changelog's version: a
# binNMU, an NMU, a backport, a derivative's, an epoch.
for above in "" "$changelog_version+b1" "$changelog_version.1" "$changelog_version~bpo12+1" \
  "${changelog_version}ubuntu1" "1:$changelog_version"; do
  base=$scratch/local/tree
  rm -rf "$scratch/local" && mkdir -p "$base/debian"
  if [[ -n $above ]]; then
    printf 'pointer-demo (%s) unstable; urgency=medium\n\n  * Rebuild.\n\n -- A <a@b.example>  %s\n\n' \
      "$above" "$(date -u -R -d "@$(($(dpkg-parsechangelog --show-field Timestamp) + 60))")"
  fi >"$base/debian/changelog"
  cat debian/changelog >>"$base/debian/changelog"
  below=$(dpkg-parsechangelog -l "$base/debian/changelog" --show-field Version)
  stamp=$(dpkg-parsechangelog -l "$base/debian/changelog" --show-field Timestamp)
  for os in "${!suffixes[@]}"; do
    cp "$base/debian/changelog" "$scratch/local/changelog"
    printf '%s\n' "$os" >"$scratch/local/os-release"
    made=$(cmake -DTREE="$base" -DOS_RELEASE="$scratch/local/os-release" \
      -P packaging/local-changelog-entry.cmake)
    parsed=$(dpkg-parsechangelog -l "$base/debian/changelog" --show-field Version)
    [[ $made == "$below~${suffixes[$os]}" && $parsed == "$made" ]] ||
      finding "local entry over $below for $(paste -sd' ' <<<"$os"): $made (parsed $parsed)," \
              "not $below~${suffixes[$os]}"
    dpkg --compare-versions "$made" lt "$below" || finding "local entry $made does not sort below $below"
    (($(dpkg-parsechangelog -l "$base/debian/changelog" --show-field Timestamp) > stamp)) ||
      finding "local entry $made is not newer than the entry below it"
    cp "$scratch/local/changelog" "$base/debian/changelog"
  done
  # Releases in their order: each later one's build upgrades an earlier one's.
  dpkg --compare-versions "$below~deb12u1" lt "$below~deb13u1" &&
    dpkg --compare-versions "$below~deb13u1" lt "$below~forky1" ||
    finding "over $below, the local versions of Debian 12, 13 and testing are not in that order"
  echo "over $below: ${#suffixes[@]} releases, each below it, in their order"
done
