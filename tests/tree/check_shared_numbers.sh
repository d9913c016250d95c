#!/bin/sh
# The program compares status codes and measurement modes by their names: no comparison in app/
# holds a bare status code of system_status or a bare mode number of meas_mode, outside the
# header that names them. Lists each such line and fails when there is one.
cd "$1" || exit 2
status='(100|200|300|330|400|500|600|700|800|900|910)'
ops='(==|!=|<=|>=|<|>)'
hits=$(git grep -nE \
  -e "\\b[a-z_]*status[a-z_]*\\b *$ops *$status\\b" \
  -e "\\b$status *$ops *[a-z_]*status[a-z_]*\\b" \
  -e "\\bmeas_mode\\b *$ops *[0-9]+\\b" \
  -e "\\b[0-9]+ *$ops *meas_mode\\b" \
  -- 'app/*.cpp' 'app/*.h' ':!app/measure/meas_codes.h')
rc=$?
if [ $rc -gt 1 ]; then
  echo "git grep failed in $1" >&2
  exit 2
fi
if [ -n "$hits" ]; then
  echo "$hits"
  echo "bare status codes or mode numbers in comparisons: use the names of app/measure/meas_codes.h"
  exit 1
fi
exit 0
