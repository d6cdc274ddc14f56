# A private apt configuration through which the build scripts fetch Debian source packages,
# sourced by them (not run). `source_apt_setup DIR` writes it under DIR: a copy of the system's
# source list that asks for source packages (deb-src), with lists and downloads of its own, and
# sets the array `source_apt_options` for apt-get and apt-cache. apt checks what it fetches
# against the archive's signed indexes, as for any package. The system's apt configuration is
# never changed.

source_apt_setup() {
  local dir=$1
  mkdir -p "${dir}/sources.list.d" "${dir}/lists/partial" "${dir}/cache/archives/partial"
  rm -f "${dir}/sources.list.d/"*
  local system_list system_parts
  eval "$(apt-config shell system_list Dir::Etc::sourcelist/f system_parts Dir::Etc::sourceparts/d)"
  if [[ -f "${system_list:-}" ]]; then
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "${system_list}" >"${dir}/sources.list"
  else
    : >"${dir}/sources.list"
  fi
  local f
  for f in "${system_parts:-/nonexistent}"/*.list; do
    [[ -f "$f" ]] || continue
    sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" \
      >"${dir}/sources.list.d/$(basename "$f")"
  done
  for f in "${system_parts:-/nonexistent}"/*.sources; do
    [[ -f "$f" ]] || continue
    sed -E '/^Types:/I{/(^|[[:space:]])deb([[:space:]]|$)/s/.*/Types: deb-src/}' "$f" \
      >"${dir}/sources.list.d/$(basename "$f")"
  done
  source_apt_use "${dir}"
}

source_apt_use() {
  local dir=$1
  source_apt_options=(
    -o "Dir::Etc::sourcelist=${dir}/sources.list"
    -o "Dir::Etc::sourceparts=${dir}/sources.list.d"
    -o "Dir::State::Lists=${dir}/lists"
    -o "Dir::Cache=${dir}/cache"
  )
}

# The highest version of source package $1 in the private lists, or nothing when they have none.
source_apt_newest() {
  local best="" v
  while read -r v; do
    if [[ -z "${best}" ]] || dpkg --compare-versions "${v}" gt "${best}"; then
      best=${v}
    fi
  done < <(apt-cache "${source_apt_options[@]}" showsrc "$1" 2>/dev/null |
    sed -n "/^Package: $1\$/,/^\$/s/^Version: //p")
  printf '%s' "${best}"
}
