#!/usr/bin/env bash
# Builds the application and starts it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/scripts/setup.sh"
vtt_build
exec "$BUILD_DIR/bin/vantrel-troving-tool"
