#!/usr/bin/env bash
# Checks the desktop entry and the AppStream metadata with the desktop's own validators.
# Exit 77 (skipped) when they are not installed.
set -u
dir="$1"
command -v desktop-file-validate >/dev/null && command -v appstreamcli >/dev/null || {
  echo "desktop-file-validate or appstreamcli missing: skipped"
  exit 77
}
status=0
desktop-file-validate "$dir/quillmoor.desktop" || status=1
appstreamcli validate --no-net --explain "$dir/org.kestrane.Quillmoor.metainfo.xml" || status=1
exit $status
