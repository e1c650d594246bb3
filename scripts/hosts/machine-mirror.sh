# Sourced: machine_mirror prints the Debian mirror of this machine's apt sources
# (the first deb822 URIs of the main archive, else the first "deb" line's), so
# nothing here names a mirror of its own.
machine_mirror() {
  local sources=/etc/apt/sources.list.d/debian.sources mirror
  mirror=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' "$sources" 2>/dev/null || true)
  if [[ -z $mirror ]]; then
    mirror=$(awk '$1 == "deb" && $3 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
  fi
  [[ -n $mirror ]] || return 1
  printf '%s\n' "$mirror"
}
