# Reader of natives.tsv and tests/expected_log_lines.tsv for shell tests.
#
#   awk -v want=symbols [-v library=libveilsmith_jni.so] -f lists.awk natives.tsv
#       the JNI symbols, one a line
#   awk -v want=natives [-v library=...] -f lists.awk natives.tsv
#       library, class, method, signature and symbol, separated by one tab
#   awk -v want=line -v native=dsaVerifyNative -v key=verifyFailed -f lists.awk expected_log_lines.tsv
#       the line's exact text, without its quotes
#   awk -v want=logcat -v native=... -v key=... -f lists.awk expected_log_lines.tsv
#       "TAG P text", as the host's liblog writes it around the time and ids
#
# A row it cannot take ends it with status 2 and the file and line on stderr;
# a line that is not in the table, with status 1.
BEGIN {
  FS = "\t+"
  if (want == "symbols" || want == "natives") {
    columns = 4
  } else if (want == "line" || want == "logcat") {
    columns = 5
    if (native == "" || key == "") fail("want=" want " needs -v native=... -v key=...")
  } else {
    fail("want must be symbols, natives, line or logcat")
  }
}
function fail(message) {
  print "lists.awk: " message > "/dev/stderr"
  failed = 1
  exit 2
}
# JNI's short name: '_' in a name as "_1", then '.' as '_'.
function symbol(class, method) {
  gsub(/_/, "_1", class)
  gsub(/_/, "_1", method)
  gsub(/\./, "_", class)
  return "Java_" class "_" method
}
{ sub(/\r$/, "") }
/^#/ || /^[ \t]*$/ { next }
NF != columns { fail(FILENAME ":" FNR ": " NF " fields where there must be " columns) }
columns == 4 && (library == "" || $1 == library) {
  if (want == "symbols") print symbol($2, $3)
  else print $1 "\t" $2 "\t" $3 "\t" $4 "\t" symbol($2, $3)
}
columns == 5 && $1 == native && $2 == key {
  if ($5 !~ /^".*"$/) fail(FILENAME ":" FNR ": the text must be in double quotes")
  text = substr($5, 2, length($5) - 2)
  if (want == "line") print text
  else print $3 " " $4 " " text
  found = 1
}
END {
  if (failed) exit 2
  if (columns == 5 && !found) {
    print "lists.awk: no line " native " " key " in " FILENAME > "/dev/stderr"
    exit 1
  }
}
