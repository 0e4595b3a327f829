#!/bin/sh
# The rule between the layers that the build alone does not hold: no engine above the store.
# A static library passes its engine libraries on to whatever links it, so a file above the
# store could call SQLite or libpq and still build. Only the store (and the backup program,
# which copies and dumps databases on its own, and the shared libpq calls) may include them.
src=${1:?usage: check_layers.sh SRC_FOLDER}
found=$(grep -rlE '^#include [<"](sqlite3\.h|libpq-fe\.h|store/engine\.h)' "$src" --include='*.cpp' --include='*.h' \
  | grep -vE "^$src/(store/|backup/|common/pgclient\.)")
if [ -n "$found" ]; then
  echo "an engine header included above the store (use store::Connection, or add to store::Engine):" >&2
  echo "$found" >&2
  exit 1
fi
# The store's own headers that others include keep the engines out of sight as well.
leaked=$(grep -lE '^#include [<"](sqlite3\.h|libpq-fe\.h|store/engine\.h)' "$src"/store/*.h | grep -v '/engine\.h$')
if [ -n "$leaked" ]; then
  echo "a header of the store shows an engine to its users:" >&2
  echo "$leaked" >&2
  exit 1
fi
