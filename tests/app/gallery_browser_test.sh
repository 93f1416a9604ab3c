#!/usr/bin/env bash
# Runs gallery_browser_test.py with a Python that has Selenium (Debian's, not a user's own);
# 77 (skipped) when the browser, its driver or Selenium is missing.
# usage: gallery_browser_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for python in /usr/bin/python3 python3; do
  if "$python" -c 'import selenium, numpy' 2>/dev/null; then
    if ! command -v chromium >/dev/null || ! command -v chromedriver >/dev/null; then
      echo "SKIP: chromium or chromedriver is not installed"
      exit 77
    fi
    "$python" "$(dirname "$0")/gallery_browser_test.py" "$1" "$2" "$work"
    exit
  fi
done
echo "SKIP: python3-selenium or python3-numpy is not installed"
exit 77
