# Sourced by the scripts that try something on a fresh Debian minimal base: makes it in a
# debootstrap chroot, mounts what programs inside need, and takes it down again.
# Set before sourcing: `tool` (the script's name, for messages), `root` (the chroot's folder) and
# `release` (a Debian suite name, bookworm or trixie; bookworm when unset).
# KEEP=1 leaves the chroot in place; MIRROR picks another Debian mirror.

mirror=${MIRROR:-http://deb.debian.org/debian}
release=${release:-bookworm}
case $release in
  bookworm | trixie) ;;
  *)
    echo "$tool: unknown Debian release '$release' (bookworm or trixie)" >&2
    exit 2
    ;;
esac
mounted=""

[ "$(id -u)" -eq 0 ] || {
  echo "$tool: needs root (debootstrap, chroot, mount)" >&2
  exit 1
}
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y \
    --no-install-recommends debootstrap
fi

still_mounted() { grep -q " $root/" /proc/mounts; }
# Never remove the tree while anything is mounted in it: /dev is the host's own.
remove_root() {
  if still_mounted; then
    echo "$tool: mounts left under $root; not removing it" >&2
    return 1
  fi
  rm -rf "$root"
}
# For the script's exit trap.
take_down_root() {
  for m in $mounted; do umount "$root/$m" || umount -l "$root/$m" || true; done
  if [ "${KEEP:-0}" != 1 ]; then remove_root || true; fi
}

# make_root [debootstrap options]: the base, its mounts, name service and Debian's archive.
make_root() {
  remove_root
  mkdir -p "$(dirname "$root")"
  debootstrap --variant=minbase "$@" "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    tail -n 20 "$root.debootstrap.log" >&2
    exit 1
  }
  # Mount in order; take_down_root unmounts in reverse (the list is built front-first).
  for m in proc sys dev dev/pts dev/shm; do
    case $m in
      proc) mount -t proc proc "$root/proc" ;;
      sys) mount -t sysfs sysfs "$root/sys" ;;
      dev) mount --bind /dev "$root/dev" ;;
      dev/pts) mount -t devpts devpts "$root/dev/pts" ;;
      dev/shm) mount -t tmpfs tmpfs "$root/dev/shm" ;;
    esac
    mounted="$m $mounted"
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror $release main
deb $mirror $release-updates main
deb ${mirror%/debian}/debian-security $release-security main
SOURCES
}
