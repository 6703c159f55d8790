#!/usr/bin/env bash
# Builds the Debian packages: a Release build in build-package/, then CPack.
#
#   bash scripts/package.sh
#
# Writes build-package/vorlane_<version>_<arch>.deb (vorlane-gui, vorlanectl, vorlane-board-sim)
# and, once the library installs into the "development" component, vorlane-dev_<version>_<arch>.deb
# (library, headers, CMake package config). Install with: sudo apt install ./build-package/*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install_deps.sh

build="${VL_PACKAGE_BUILD_DIR:-build-package}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF -DVL_BUILD_APP=ON -DVL_WERROR=ON
cmake --build "$build" -j "${VL_BUILD_JOBS:-$(nproc)}"

# The man pages are kept by hand; they must name exactly the options the programs offer.
/usr/bin/python3 packaging/check_man_pages.py \
  "$build/cli/vorlanectl" packaging/man/vorlanectl.1 \
  "$build/simulator/vorlane-board-sim" packaging/man/vorlane-board-sim.1

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
echo "package: built"
ls -l "$build"/*.deb
