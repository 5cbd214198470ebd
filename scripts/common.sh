# Shared by scripts/run and scripts/test: installs what is missing, then configures and builds one build folder.
# Usage: configure_and_build <build-dir> [cmake args...]
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

configure_and_build() {
  local dir="$1"; shift
  bash "$ROOT/scripts/setup"
  # ccache: paths relative to the source folder, so that clean clones elsewhere hit the same cache.
  export CCACHE_BASEDIR="$ROOT"
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros,include_file_mtime,include_file_ctime}"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
