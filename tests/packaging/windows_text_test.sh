#!/usr/bin/env bash
# The plain-text pages of the Windows zip (tools/text-for-windows): every man
# page formats without a character groff cannot show, and every text keeps
# each of its characters, as UTF-8 behind a byte-order mark, with CRLF ends.
# Usage: windows_text_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
convert="$source_dir/tools/text-for-windows"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "SKIP: no groff (tools/ensure-deps windows installs it)"; exit 77; }

# Notepad's form: the mark first, every line ending in CR LF, valid UTF-8.
check_form() {
  local file=$1
  [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$file does not start with a UTF-8 byte-order mark"
  [ "$(tail -c +4 "$file" | grep -acv $'\r$')" = 0 ] || fail "$file has a line without CR LF"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$file is not valid UTF-8"
}
# The text without the mark and the CRs (whole: grep -q would cut a pipe short).
plain() { tail -c +4 "$1" | sed 's/\r$//' >"$1.plain"; cat "$1.plain"; }

for page in "$source_dir"/packaging/*.1; do
  out="$work/$(basename "$page").txt"
  "$convert" "$page" "$out" 2>"$work/err" || fail "$(basename "$page"): $(cat "$work/err")"
  check_form "$out"
  # A line broken inside a word would break a command copied from the page.
  plain "$out" >/dev/null
  if grep -q $'\u2010' "$out.plain"; then fail "$(basename "$page").txt hyphenates a word across lines"; fi
done
# doctor's marks, which the command prints, as the page names them.
for mark in $'\u2713' $'\u2717'; do
  grep -q "$mark" "$work/zrcart.1.txt.plain" || fail "zrcart.1.txt lost $mark"
done

# A plain text keeps every byte (README.txt, LICENSE.txt).
for text in README.md LICENSE; do
  "$convert" "$source_dir/$text" "$work/$text.txt"
  check_form "$work/$text.txt"
  cmp -s <(plain "$work/$text.txt") "$source_dir/$text" || fail "$text.txt differs from $text"
done
printf 'caf\xc3\xa9 \xe2\x9c\x93\r\nline two' >"$work/mixed"
"$convert" "$work/mixed" "$work/mixed.txt"
check_form "$work/mixed.txt"
[ "$(plain "$work/mixed.txt")" = "$(printf 'caf\xc3\xa9 \xe2\x9c\x93\nline two')" ] || fail "a mixed text came out as $(plain "$work/mixed.txt")"

# A page with a character groff has no glyph for is an error that names it.
printf '.TH T 1\n.SH NAME\nt \\- \\[no-such-glyph]\n' >"$work/bad.1"
if "$convert" "$work/bad.1" "$work/bad.txt" 2>"$work/err"; then fail "a page with an unknown character was converted"; fi
grep -q "bad.1" "$work/err" || fail "the error does not name the page: $(cat "$work/err")"
echo "ok"
