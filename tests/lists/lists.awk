# Reader of tests/expected_log_lines.tsv for shell tests.
#
#   awk -v want=line -v native=dsaVerifyNative -v key=verifyFailed -f lists.awk expected_log_lines.tsv
#       the line's exact text, without its quotes
#   awk -v want=logcat -v native=... -v key=... -f lists.awk expected_log_lines.tsv
#       "TAG P text", as the host's liblog writes it around the time and ids
#
# A row it cannot take ends it with status 2 and the file and line on stderr;
# a line that is not in the table, with status 1.
BEGIN {
  FS = "\t+"
  if (want != "line" && want != "logcat") fail("want must be line or logcat")
  if (native == "" || key == "") fail("want=" want " needs -v native=... -v key=...")
}
function fail(message) {
  print "lists.awk: " message > "/dev/stderr"
  failed = 1
  exit 2
}
{ sub(/\r$/, "") }
/^#/ || /^[ \t]*$/ { next }
NF != 5 { fail(FILENAME ":" FNR ": " NF " fields where there must be 5") }
$1 == native && $2 == key {
  if ($5 !~ /^".*"$/) fail(FILENAME ":" FNR ": the text must be in double quotes")
  text = substr($5, 2, length($5) - 2)
  if (want == "line") print text
  else print $3 " " $4 " " text
  found = 1
}
END {
  if (failed) exit 2
  if (!found) {
    print "lists.awk: no line " native " " key " in " FILENAME > "/dev/stderr"
    exit 1
  }
}
