# Sourced by the test scripts. Something that scripts/setup installs, or that the build makes
# with it, is missing: outside CI a visible skip (exit 77), under CI=true a failure.
missing() {
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: $1 (under CI=true nothing is skipped)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}

# Each named program must be on the PATH.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed"
  done
}
