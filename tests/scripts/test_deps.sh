#!/usr/bin/env bash
# scripts/deps installs the fake server's npm packages only when its node_modules differs from the
# lock file: run on a copy of the repository's scripts, with the system's package query and npm
# replaced by stubs that record that they were called (so nothing reaches a registry).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
cat > "$work/bin/npm" <<'STUB'
#!/bin/sh
echo "npm $*" >> "$NPM_CALLS"
STUB
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "$NPM_CALLS"\nexit 1\n' "$tool" > "$work/bin/$tool"
done
chmod +x "$work/bin/"*
export NPM_CALLS="$work/calls"

# node_modules as npm ci leaves it: each package of the lock file at its version.
install_from_lock() {
  node -e '
    const fs = require("fs"), path = require("path");
    const folder = process.argv[1];
    const lock = JSON.parse(fs.readFileSync(path.join(folder, "package-lock.json"), "utf8"));
    for (const [where, entry] of Object.entries(lock.packages)) {
      if (!where) continue;
      fs.mkdirSync(path.join(folder, where), { recursive: true });
      fs.writeFileSync(path.join(folder, where, "package.json"),
                       JSON.stringify({ name: where.split("node_modules/").pop(), version: entry.version }));
    }' "$1"
}

# One case: a fresh copy, changed by `$2`, then deps; `$3` says whether npm must have run.
failures=0
case_of() {
  local name="$1" change="$2" expect="$3"
  local copy="$work/repo-$RANDOM"
  mkdir -p "$copy/tests/server"
  cp -r "$repo/scripts" "$copy/scripts"
  cp "$repo/tests/server/package-lock.json" "$copy/tests/server/"
  install_from_lock "$copy/tests/server"
  (cd "$copy/tests/server" && eval "$change")
  : > "$NPM_CALLS"
  if ! PATH="$work/bin:$PATH" "$copy/scripts/deps" > "$work/out" 2>&1; then
    echo "FAIL $name: scripts/deps failed"; cat "$work/out"; failures=$((failures + 1)); return
  fi
  local called=no
  grep -q '^npm ci' "$NPM_CALLS" && called=yes
  if grep -q -v '^npm ci' "$NPM_CALLS"; then
    echo "FAIL $name: called $(cat "$NPM_CALLS")"; failures=$((failures + 1)); return
  fi
  if [ "$called" != "$expect" ]; then
    echo "FAIL $name: npm ci called: $called, expected: $expect"; cat "$work/out"
    failures=$((failures + 1)); return
  fi
  echo "PASS $name"
}

case_of "matching node_modules, no stamp" "rm -f node_modules/.kelvane-lock" no
case_of "matching node_modules, a stale stamp" "echo old > node_modules/.kelvane-lock" no
case_of "a package at another version" \
  "node -e 'const f=\"node_modules/socket.io/package.json\";const p=require(\"./\"+f);p.version=\"0.0.1\";require(\"fs\").writeFileSync(f,JSON.stringify(p))'" yes
case_of "a package missing" "rm -rf node_modules/socket.io" yes
case_of "no node_modules" "rm -rf node_modules" yes

# The checker agrees with a real install: the fake server's own packages, as npm ci left them.
if [ -d "$repo/tests/server/node_modules" ]; then
  if why="$(node "$repo/scripts/lib/npm_lock_matches.js" "$repo/tests/server")"; then
    echo "PASS the fake server's installed packages match its lock file"
  else
    echo "FAIL the fake server's installed packages: $why"; failures=$((failures + 1))
  fi
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
