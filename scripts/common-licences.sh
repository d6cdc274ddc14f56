# Sourced by the notices scripts. common_licences COPYRIGHT_FILE...: prints the full text of each
# common licence (under /usr/share/common-licenses) that the copyright files refer to, each once,
# in name order, after a heading of its own.
common_licences() {
  local rule licence real
  rule=$(printf '=%.0s' {1..100})
  # GPL and LGPL are links to their latest versions; each text is given once.
  local -A seen=()
  while read -r licence; do
    real=$(realpath -e "${licence}" 2>/dev/null) || continue
    [[ -n "${seen[${real}]:-}" ]] && continue
    seen[${real}]=1
    printf '\n%s\nThe text of %s\n%s\n\n' "${rule}" "${real}" "${rule}"
    cat "${real}"
  done < <(grep -ohE '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$@" |
    LC_ALL=C sort -u)
}
