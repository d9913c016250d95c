#!/bin/sh
# The program compares status codes, measurement modes and module types by their names: no
# comparison in app/ holds a bare status code of system_status, a bare mode number of meas_mode
# or a bare module-type code, and no file names a status code again, outside the header that
# names them. Lists each such line and fails when there is one.
cd "$1" || exit 2
status='(100|200|300|330|400|500|600|700|800|900|910)'
types='(112|113|114|116|118|121|122|136|163|164|166|172|174|183|184|194)'
typed='[a-z_.]*(type|module|evt_hard_hist|evt_dither|sim_switch)[a-z_]*|t|run'
ops='(==|!=|<=|>=|<|>)'
# Files whose module-type comparisons are still to be moved over.
pending=':!app/conversion/fifo_file_conversion.cpp :!app/conversion/setup_check.cpp
:!app/datadisplay/routing_channels.cpp'
# shellcheck disable=SC2086
hits=$(git grep -nE \
  -e "\\b[a-z_]*status[a-z_]*\\b *$ops *$status\\b" \
  -e "\\b$status *$ops *[a-z_]*status[a-z_]*\\b" \
  -e "\\bmeas_mode\\b *$ops *[0-9]+\\b" \
  -e "\\b[0-9]+ *$ops *meas_mode\\b" \
  -e "constexpr [a-z0-9_]+ k[A-Za-z]*Stat[A-Za-z]* *= *$status;" \
  -- 'app/*.cpp' 'app/*.h' ':!app/measure/meas_codes.h')
rc=$?
if [ $rc -gt 1 ]; then
  echo "git grep failed in $1" >&2
  exit 2
fi
# shellcheck disable=SC2086
type_hits=$(git grep -nE \
  -e "\\b($typed) *$ops *$types\\b" \
  -e "\\b$types *$ops *($typed)\\b" \
  -- 'app/*.cpp' 'app/*.h' ':!app/measure/meas_codes.h' $pending)
rc=$?
if [ $rc -gt 1 ]; then
  echo "git grep failed in $1" >&2
  exit 2
fi
if [ -n "$hits" ] || [ -n "$type_hits" ]; then
  [ -n "$hits" ] && echo "$hits"
  [ -n "$type_hits" ] && echo "$type_hits"
  echo "bare status codes, mode numbers or module types in comparisons: use the names of app/measure/meas_codes.h"
  exit 1
fi
exit 0
