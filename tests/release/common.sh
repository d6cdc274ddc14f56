# What the release checks share, sourced by them: a work folder that is removed when the test
# ends, after the commands a test adds to `at_exit` have run; and fail, which says why the test
# failed and ends it.
work=$(mktemp -d)
at_exit=()
finish() {
  local command
  for command in "${at_exit[@]}"; do
    eval "${command}" || true
  done
  rm -rf "${work}"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
