# Sourced by scripts/test and scripts/demo: makes sure the Debian packages the
# build needs are installed. As root it installs what is missing; otherwise it
# prints the one apt-get line and fails.

BENCHDESK_PACKAGES=(
  build-essential cmake ninja-build clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev fonts-nanum libssl-dev
)

benchdesk_setup() {
  local missing=() pkg
  for pkg in "${BENCHDESK_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install ${missing[*]}"
    return 1
  fi
}
