#!/usr/bin/env bash
# The manual page as man shows it, held to tavrel-batch's own --help: every option's names stand
# on a line of their own, above their description, and every example of --help is a line of the
# page's EXAMPLES by itself.
# usage: manual_page_test.sh TAVREL_BATCH MAKE_OPTION_DOCS
set -u
batch=$1 make_docs=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"
command -v man >/dev/null || { echo "SKIP: man (man-db) is not installed"; exit 77; }

"$make_docs" manual "$work/tavrel-batch.1" 0.0.0 || exit 1
# Wide enough that no example is wrapped; man's own warnings fail the test.
MANWIDTH=120 MAN_KEEP_FORMATTING= man -l "$work/tavrel-batch.1" 2>"$work/warnings" |
  col -b | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' >"$work/page"
[ -s "$work/warnings" ] && fail "man warned: $(cat "$work/warnings")"
"$batch" --help >"$work/help"

# The options column of --help ("-j, --jobs N"), each a line of the page alone.
options=0
while IFS= read -r spelling; do
  options=$((options + 1))
  grep -qxF -- "$spelling" "$work/page" || fail "the page has no line '$spelling' alone"
done < <(sed -n -E 's/^  ((-[a-z], )?--[a-z0-9-]+( [^ ]+)?)  +.*/\1/p' "$work/help")
[ "$options" -ge 40 ] || fail "only $options options read from --help"

# The examples, each a line of EXAMPLES by itself.
sed -n '/^EXAMPLES$/,/^SEE ALSO$/p' "$work/page" >"$work/examples"
examples=0
while IFS= read -r command; do
  examples=$((examples + 1))
  grep -qxF -- "$command" "$work/examples" || fail "EXAMPLES has no line '$command' alone"
done < <(sed -n 's/^  \(tavrel-batch .*\)$/\1/p' "$work/help")
[ "$examples" -eq 5 ] || fail "$examples examples in --help, not 5"
grep -c '^tavrel-batch ' "$work/examples" | grep -qx 5 || fail "EXAMPLES holds other command lines"
finish "manual page: $options options and $examples examples, each on its own line"
