# The outline of a THIRD_PARTY_NOTICES file (scripts/notices.sh) without its versions: each
# library with its Debian packages and the archives it gave, each copyright statement with the
# licences it names, and the common licence texts given. Two builds whose libraries differ only
# in their Debian revisions (a security update) have the same outline.
# Usage: awk -f notices_outline.awk THIRD_PARTY_NOTICES
BEGIN {
  rule = sprintf("%100s", "")
  gsub(/ /, "=", rule)
}
# Each statement and each licence text has a heading between two rules.
$0 == rule {
  heading = !heading
  listed = 1
  next
}
!listed && /^[^ ]+ [^ ]+, from the Debian package/ {
  sub(/ [^ ]+,/, ",")
  print
  next
}
!listed && /^    / {
  print
  next
}
heading && /^The text of / {
  statement = ""
  print
  next
}
heading {
  sub(/ [^ ]+ \(/, " (")
  statement = $0
  print "statement of " statement
  next
}
statement != "" && /^License: / && !seen[statement, $0]++ {
  print statement ": " $0
}
