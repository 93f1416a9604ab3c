#!/usr/bin/env bash
# tavrel-batch --output-dir on a read-only archive: every output (pictures, colour tables,
# thumbnails, legend files, records, films, galleries, the report's sizes) lands under the output
# folder, mirroring each grid's path, byte for byte what a run beside the grids writes, and the
# archive is not touched: its listing, sizes, modes and times stay, and under root (who ignores
# modes) the run is repeated on a read-only bind mount, where any write would fail. Resume,
# slices (also from a scheduler's array task), folders of one name, an output folder inside the
# archive, and the output folders that cannot be used.
# usage: batch_output_dir_test.sh TAVREL_BATCH MAKE_SAMPLE_GRIDS
set -u
batch=$(realpath "$1") make_grids=$(realpath "$2")
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "$0")/test_lib.sh"

# listing DIR: every entry below DIR with its kind, size, mode and modification time.
listing() { (cd "$1" && find . -printf '%p %y %s %m %T@\n' | LC_ALL=C sort); }
# files_of DIR [LEAVE]: the files below DIR but grids and headers (and those whose paths match
# the pattern LEAVE), one path a line.
files_of() {
  (cd "$1" && find . -type f ! -name '*.img' ! -name '*.doc' -printf '%p\n' |
    grep -v "${2:-^$}" | LC_ALL=C sort)
}
# same_outputs REF OUT WHAT [LEAVE]: OUT holds exactly the files REF's run wrote beside its
# grids (but those LEAVE matches), at the same paths, byte for byte.
same_outputs() {
  local f
  [ "$(files_of "$1" "${4:-}")" = "$(files_of "$2" "${4:-}")" ] ||
    fail "$3: the output folder holds $(files_of "$2" "${4:-}" | tr '\n' ' ')instead of" \
      "$(files_of "$1" "${4:-}" | tr '\n' ' ')"
  for f in $(files_of "$1" "${4:-}"); do
    cmp -s "$1/$f" "$2/$f" || fail "$3: $f is not the file a run beside the grids writes"
  done
}
gallery_files='tavrel.html\|\.tavrel-gallery/'

# An archive: grids at its top and in folders below it, of two sizes.
"$make_grids" "$work/base/arch" 2 --size 120x80 >/dev/null &&
  "$make_grids" "$work/base/arch/2024" 3 --size 120x80 --extent 500000,501200,4100000,4100800 \
    >/dev/null &&
  "$make_grids" "$work/base/arch/2023/jan" 2 --size 90x70 --type byte >/dev/null || exit 1
mkdir -p "$work/ref" "$work/ro" && cp -a "$work/base/arch" "$work/ref/" &&
  cp -a "$work/base/arch" "$work/ro/" && chmod -R a-w "$work/ro/arch" || exit 1
before=$(listing "$work/ro/arch")
options=(--recursive --thumbnail 32 --legend-file --title 'T {units}' --gallery)

# The reference: the same run beside the grids, the folders named alike from another folder.
(cd "$work/ref" && "$batch" -q "${options[@]}" arch) || fail "the run beside the grids: exit $?"
(cd "$work/ro" && "$batch" "${options[@]}" -o ../out --report ../report.jsonl arch) \
  2>"$work/err" || fail "the run into the output folder: exit $?: $(cat "$work/err")"
grep -q "outputs under '../out'" "$work/err" || fail "the plan line does not name the output folder"
same_outputs "$work/ref/arch" "$work/out" "-o"
[ -f "$work/out/2024/terrain_01.img.pgw" ] || fail "no world file in the output folder"
[ "$before" = "$(listing "$work/ro/arch")" ] || fail "the read-only archive changed"
grep -q '"output_folder":"../out/2024"' "$work/report.jsonl" ||
  fail "the report does not name a grid's output folder"
python3 - "$work/report.jsonl" "$work/ro" <<'EOF' || fail "the report's output sizes"
import json, os, sys
for line in open(sys.argv[1]):
    entry = json.loads(line)
    for out in entry.get("outputs", []):
        path = os.path.join(sys.argv[2], entry["output_folder"], out["file"])
        assert os.path.getsize(path) == out["bytes"], (path, out)
EOF

# Resumed into the output folder: everything is done, no grid's file changes (the pages are
# written again, and so their folders change).
out_before=$(listing "$work/out" | grep -v -e "$gallery_files" -e ' d ')
(cd "$work/ro" && "$batch" "${options[@]}" -o ../out --skip-done arch) 2>"$work/err" ||
  fail "--skip-done into the output folder: exit $?"
tail -n 1 "$work/err" | grep -q "^Total: 0 converted, 7 skipped, 0 failed" ||
  fail "--skip-done redid grids: $(tail -n 1 "$work/err")"
[ "$out_before" = "$(listing "$work/out" | grep -v -e "$gallery_files" -e ' d ')" ] ||
  fail "--skip-done changed the output folder"

# Under root, modes do not keep a run from writing: the archive again on a read-only mount.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  unshare -m bash -c '
    mount --bind "$1/ro/arch" "$1/ro/arch" && mount -o remount,bind,ro "$1/ro/arch" || exit 77
    touch "$1/ro/arch/probe" 2>/dev/null && exit 78
    cd "$1/ro" && "$2" -q "${@:3}" -o ../out_mount arch' _ "$work" "$batch" "${options[@]}"
  case $? in
    0) same_outputs "$work/ref/arch" "$work/out_mount" "-o on a read-only mount" ;;
    77 | 78) echo "no read-only bind mount here: that part is left out" ;;
    *) fail "the run on a read-only mount: exit $?" ;;
  esac
fi

# Slices into one output folder make the whole, also as a scheduler's array tasks give them,
# each grid converted by one task only.
converted=0
for k in 1 2 3; do
  (cd "$work/ro" && SGE_TASK_ID=$k SGE_TASK_FIRST=1 SGE_TASK_LAST=3 SGE_TASK_STEPSIZE=1 \
    "$batch" "${options[@]}" -o ../out_shards --shard auto arch) 2>"$work/err" ||
    fail "shard task $k: exit $?"
  grep -q "shard $k/3 (SGE task $k of 1-3)" "$work/err" || fail "shard task $k's plan line"
  n=$(tail -n 1 "$work/err" | sed -n 's/^Total: \([0-9]*\) converted.*/\1/p')
  [ "${n:-0}" -ge 2 ] && [ "${n:-0}" -le 3 ] || fail "shard task $k converted ${n:-no} grids of 7"
  converted=$((converted + ${n:-0}))
done
[ "$converted" -eq 7 ] || fail "the slices converted $converted grids, not 7 once each"
same_outputs "$work/ref/arch" "$work/out_shards" "--shard into -o" "$gallery_files"
# The last slice's pages list the grids the others left there too.
[ "$(grep -o '"name":"terrain_0' "$work/out_shards/2024/.tavrel-gallery/list.js" | wc -l)" -eq 3 ] ||
  fail "the last slice's gallery does not list every grid of its output folder"

# A film of one folder, named after the folder, with the gallery that links it: as beside the
# grids.
mkdir -p "$work/ref_film/arch" && cp -a "$work/base/arch/2024" "$work/ref_film/arch/" || exit 1
(cd "$work/ref_film" && "$batch" -q --animate apng --gallery arch/2024) ||
  fail "the film beside the grids"
(cd "$work/ro" && "$batch" -q --animate apng --gallery -o ../out_film arch/2024) ||
  fail "the film into -o"
same_outputs "$work/ref_film/arch/2024" "$work/out_film" "a film and its gallery"
grep -q '2024.tavrel.apng' "$work/out_film/.tavrel-gallery/list.js" ||
  fail "the gallery in the output folder does not link its film"
[ "$before" = "$(listing "$work/ro/arch")" ] || fail "the read-only archive changed"

# Folders of one name, each in a folder of its own, told apart in the order given.
"$make_grids" "$work/x/data" 2 --size 40x30 >/dev/null &&
  "$make_grids" "$work/y/data" 1 --size 50x30 >/dev/null || exit 1
cp -a "$work/x" "$work/xr" && cp -a "$work/y" "$work/yr" || exit 1
"$batch" -q "$work/xr/data" "$work/yr/data" && "$batch" -o "$work/same" "$work/x/data" \
  "$work/y/data" "$work/x/data/" 2>"$work/err" || fail "folders of one name: exit $?"
grep -qF "$work/y/data: 1 grids, common range" "$work/err" &&
  grep -qF "outputs in '$work/same/data-2'" "$work/err" ||
  fail "the plan line does not say where the second folder of one name goes: $(cat "$work/err")"
same_outputs "$work/xr/data" "$work/same/data" "the first folder named data"
same_outputs "$work/yr/data" "$work/same/data-2" "the second folder named data"

# An output folder inside the archive is never read as input.
cp -a "$work/base/arch" "$work/inside" || exit 1
"$batch" -q -r -o "$work/inside/out" "$work/inside" || fail "-o inside the folder: exit $?"
"$batch" -r -o "$work/inside/out" "$work/inside" 2>"$work/err" || fail "again: exit $?"
tail -n 1 "$work/err" | grep -q "^Total: 7 converted" ||
  fail "the output folder inside the archive was read: $(tail -n 1 "$work/err")"
[ -e "$work/inside/out/out" ] && fail "outputs were written for the output folder's own files"

# Output folders that cannot be used: a clear message, exit 2, nothing written (the report
# neither).
touch "$work/a_file" && ln -s "$work/out" "$work/link" && mkdir "$work/real" &&
  ln -s "$work/real" "$work/parent_link" || exit 1
while IFS="|" read -r -u 3 name dir says; do
  dir=${dir//@/$work} says=${says//@/$work}
  rm -f "$work/r.jsonl"
  (cd "$work/ro" && "$batch" -o "$dir" --report "$work/r.jsonl" arch) 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "$name: exit $status instead of 2"
  grep -qF "$says" "$work/err" || fail "$name: the message is $(cat "$work/err")"
  [ -e "$work/r.jsonl" ] && fail "$name: the report was written"
done 3<<'ROWS'
a file|@/a_file|the output folder '@/a_file' is a file, not a folder
a file on the way|@/a_file/x|'@/a_file' is a file, not a folder
a link|@/link|the output folder '@/link' is a symbolic link, and outputs are never written through one
a link above it|@/parent_link/new|'@/parent_link' is a symbolic link
the archive itself|arch|the output folder 'arch' is the folder 'arch' given to convert
ROWS
[ -z "$(ls -A "$work/real")" ] || fail "something was written through the link"
[ "$before" = "$(listing "$work/ro/arch")" ] || fail "the read-only archive changed"

# A mirrored folder that is a link in the output folder: its folder fails, nothing goes
# through the link, the others convert.
mkdir -p "$work/out_link" "$work/elsewhere" && ln -s "$work/elsewhere" "$work/out_link/2024" || exit 1
(cd "$work/ro" && "$batch" -r -o ../out_link arch) 2>"$work/err"
[ $? -eq 1 ] || fail "a link in the output folder: exit is not 1"
grep -qF "'../out_link/2024' is a symbolic link" "$work/err" ||
  fail "a link in the output folder: $(cat "$work/err")"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "outputs were written through a link"
[ -f "$work/out_link/2023/jan/terrain_01.img.png" ] || fail "the other folders were not converted"

# A folder whose mirrored output folder is a folder of the run's grids fails; nothing is
# written there.
"$make_grids" "$work/w/in" 1 --size 30x20 >/dev/null &&
  "$make_grids" "$work/w/in/in" 1 --size 30x20 >/dev/null || exit 1
in_before=$(listing "$work/w/in")
"$batch" -r -o "$work/w" "$work/w/in" 2>"$work/err"
[ $? -eq 1 ] || fail "an output folder that is an input folder: exit is not 1"
grep -qF "is a folder of grids this run converts" "$work/err" ||
  fail "an output folder that is an input folder: $(cat "$work/err")"
[ "$in_before" = "$(listing "$work/w/in")" ] || fail "outputs were written among the grids"

finish "outputs under the output folder, the archive untouched"
