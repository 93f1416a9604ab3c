#!/usr/bin/env bash
# tavrel-batch --report over grids and a folder with hard names: each name's JSON string is the
# one every report has written for it, and Python's json reader with surrogateescape gives each
# grid's, output's and the folder's own bytes back, for the converted, the failed and the film.
# usage: report_names_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$1 make_grids=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed (scripts/setup)"; exit 77; }

"$make_grids" "$work/made" 1 --size 40x30 >/dev/null || exit 1
folder=$work/$'f\xe9ld "q" \\'
mkdir "$folder"
# name (printf's escapes) | its string in the report, as recorded
while IFS='|' read -r name want; do
  file=$(printf "$name.img_")
  file=${file%_}
  cp "$work/made/terrain_01.img" "$folder/$file"
  cp "$work/made/terrain_01.doc" "$folder/${file%.img}.doc"
  printf '%s\n' "$want" >>"$work/want"
done <<'EOF'
plain|"plain.img"
quote"d|"quote\"d.img"
back\\slash|"back\\slash.img"
new\nline|"new\u000aline.img"
tab\there|"tab\u0009here.img"
ctl\001\037|"ctl\u0001\u001f.img"
del\177|"del\u007f.img"
ls\342\200\250ps\342\200\251|"ls ps .img"
c1\302\205|"c1.img"
h\303\266he|"höhe.img"
map\360\237\227\272|"map🗺.img"
latin\351|"latin\udce9.img"
lone\303|"lone\udcc3.img"
over\300\257|"over\udcc0\udcaf.img"
sur\355\240\200|"sur\udced\udca0\udc80.img"
ff\377\376|"ff\udcff\udcfe.img"
cut\342\202|"cut\udce2\udc82.img"
<b>&amp;'|"<b>&amp;'.img"
EOF
# A failed grid (a header without its grid) is named in the report and left out of the film.
cp "$work/made/terrain_01.doc" "$folder/"$'gone\xfe'.doc

"$batch" -q --jobs 2 --animate apng --report "$work/report.jsonl" "$folder" 2>"$work/err"
code=$?
[ "$code" -eq 1 ] || fail "exit $code, not 1: $(cat "$work/err")"

# The recorded strings, byte for byte (the line separators and the C1 control as their bytes).
while IFS= read -r want; do
  want=${want//'ls ps '/$'ls\xe2\x80\xa8ps\xe2\x80\xa9'}
  want=${want//'"c1.img"'/$'"c1\xc2\x85.img"'}
  grep -qaF "\"grid\":$want," "$work/report.jsonl" || fail "no grid $want in the report"
  grep -qaF "{\"file\":${want%\"}.png\"," "$work/report.jsonl" || fail "no output ${want%\"}.png\""
done <"$work/want"
grep -qaF "\"folder\":\"$work/"'f\udce9ld \"q\" \\",' "$work/report.jsonl" ||
  fail "the folder's string"
grep -qaF '"left_out":["gone\udcfe.img"]' "$work/report.jsonl" || fail "the film's left out"

python3 - "$work/report.jsonl" "$folder" <<'PY' || fail "the report does not read back to the names"
import json, os, sys

def raw(text):
    return text.encode("utf-8", "surrogateescape")

report, folder = sys.argv[1], os.fsencode(sys.argv[2])
lines = [json.loads(line) for line in open(report, encoding="utf-8")]
grids = [l for l in lines if "grid" in l]
films = [l for l in lines if "film" in l]
want = sorted(n for n in os.listdir(folder) if n.endswith(b".img")) + [b"gone\xfe.img"]
problems = []
if sorted(raw(l["grid"]) for l in grids) != sorted(want):
    problems.append("grids: %r" % sorted(raw(l["grid"]) for l in grids))
for l in grids:
    if raw(l["folder"]) != folder:
        problems.append("folder %r" % raw(l["folder"]))
    for output in l["outputs"]:
        name = raw(output["file"])
        if not name.startswith(raw(l["grid"])) or not os.path.isfile(os.path.join(folder, name)):
            problems.append("output %r" % name)
        elif output["bytes"] != os.path.getsize(os.path.join(folder, name)):
            problems.append("size of %r" % name)
    if (l["status"] == "failed") != (raw(l["grid"]) == b"gone\xfe.img"):
        problems.append("status of %r: %s" % (raw(l["grid"]), l["status"]))
if len(films) != 1 or [raw(n) for n in films[0]["left_out"]] != [b"gone\xfe.img"]:
    problems.append("film: %r" % films)
elif not os.path.isfile(raw(films[0]["film"])):
    problems.append("film file %r" % raw(films[0]["film"]))
if not lines[-1].get("summary") or lines[-1]["failed"] != 1:
    problems.append("summary: %r" % lines[-1])
print("\n".join(problems), file=sys.stderr)
sys.exit(1 if problems else 0)
PY
finish "hard names keep their recorded strings and read back to their bytes"
