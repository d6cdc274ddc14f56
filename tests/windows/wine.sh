#!/usr/bin/env bash
# Runs Windows programs under Wine for the tests, in a Wine prefix of their own.
#
#   wine.sh start PREFIX            makes PREFIX afresh and starts Wine's services in it
#   wine.sh run PREFIX PROGRAM...   runs PROGRAM there (makes the prefix first if there is none)
#   wine.sh test PREFIX PROGRAM...  runs a test program there, as run does, once more when Wine
#                                   failed before the program's main began (see run_test)
#   wine.sh stop PREFIX             ends Wine in PREFIX and removes it and its server's folder
#
# What a test run needs of Wine, and why:
# - A server that stays up (wineserver -p) with Wine's background services already running, all
#   started with their output going nowhere. Started by the first program instead, they would
#   inherit that program's standard output and error, and the test runner, which waits for those
#   pipes to close, would wait for ever.
# - No debugger for crashes (the AeDebug entry cleared): Wine would otherwise start winedbg, whose
#   report floods the log. A crash must still fail: the test programs end themselves with the
#   exception's code on a crash (platform::PrepareToServe), since Wine, left to itself, was seen
#   to report status 0 for some of them.
# - No messages beyond the programs' own (WINEDEBUG=-all) and no offers to install Wine's .NET
#   and browser engines into a new prefix.
# Only the low 8 bits of a Windows exit status reach the Linux side.
set -euo pipefail

mode=${1:?usage: wine.sh start|run|test|stop PREFIX [PROGRAM...]}
prefix=${2:?usage: wine.sh start|run|test|stop PREFIX [PROGRAM...]}
shift 2
export WINEPREFIX="${prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Starts the server and Wine's services when they are not running yet; under a lock, so that
# programs started at the same time find them running.
warm_up() {
  mkdir -p "${prefix}"
  exec 8>"${prefix}.lock"
  flock 8
  # What starts here outlives this script (the server, the services): none of it may keep the
  # lock's descriptor, or the next caller would wait for it for ever.
  if [[ ! -f "${prefix}/.ready" ]]; then
    wineserver -p </dev/null >/dev/null 2>&1 8>&- || true
    wine wineboot -i </dev/null >/dev/null 2>&1 8>&-
    wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
      </dev/null >/dev/null 2>&1 8>&-
    touch "${prefix}/.ready"
  elif wineserver -p </dev/null >/dev/null 2>&1 8>&-; then
    # The server had ended (wine.sh stop, or a machine restart): the services too.
    wine wineboot </dev/null >/dev/null 2>&1 8>&-
  fi
  flock -u 8
  exec 8>&-
}

# The folder of the prefix's server socket: Wine names it after the prefix's device and inode,
# inside a folder of its own under /tmp (made for it by the first server), and leaves both there
# when the server ends.
server_dirs() {
  local name
  name=$(stat -c '%D %i' "${prefix}" | { read -r dev ino; printf 'server-%s-%x' "${dev}" "${ino}"; })
  find /tmp -maxdepth 2 -path '/tmp/wine-*' -name "${name}" -type d -user "$(id -u)" 2>/dev/null
}

stop() {
  local dir
  if [[ -d "${prefix}" ]]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    while read -r dir; do
      rm -rf "${dir}"
      rmdir "$(dirname "${dir}")" 2>/dev/null || true
    done < <(server_dirs)
  fi
  rm -rf "${prefix}" "${prefix}.lock"
}

# On a loaded machine a test program under Wine was seen to fail in a hundredth of a second with no
# output at all, in another test each time. The test programs' main creates the file that
# VN_TEST_STARTED_FILE names as its first step (tests/windows/test_main.cpp): a failed run that
# left no such file ended before the program began, in Wine, and is tried once more, saying so. A
# program that began is never run again, whatever its status.
run_test() {
  local started="${prefix}.started.$$" status=0
  rm -f "${started}"
  VN_TEST_STARTED_FILE="Z:${started//\//\\}" wine "$@" || status=$?
  if ((status != 0)) && [[ ! -e "${started}" ]]; then
    echo "wine.sh: Wine ended ${1##*/} with status ${status} before its main began; once more" >&2
    status=0
    VN_TEST_STARTED_FILE="Z:${started//\//\\}" wine "$@" || status=$?
  fi
  rm -f "${started}"
  return "${status}"
}

case "${mode}" in
  start)
    stop
    warm_up
    ;;
  run)
    warm_up
    exec wine "$@"
    ;;
  test)
    warm_up
    run_test "$@"
    ;;
  stop) stop ;;
  *)
    echo "usage: wine.sh start|run|test|stop PREFIX [PROGRAM...]" >&2
    exit 2
    ;;
esac
