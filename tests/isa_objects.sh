#!/bin/sh
# The filter tiles of each instruction set are built for that set alone. Their object files may
# define no global symbol but their own tiles: an inline function or template that the linker could
# keep from them in place of another file's copy would run that set's instructions on a processor
# without it (see synth/filter_pass_kernels.h). The exception tables' reference to the personality
# routine is data, not code, and may be shared.
# Usage: isa_objects.sh OBJECT...  (objects of the other files are passed over)
status=0
checked=0
for object in "$@"; do
  case $object in
    *filter_pass_avx*) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  shared=$(nm -C --defined-only "$object" | awk '$2 !~ /^[a-z]$/ || $2 == "u" || $2 == "v" || $2 == "w"' |
           grep -v -e ' T pelqor::filter_tiles::Tile' -e ' V DW.ref.__gxx_personality_v0$')
  if [ -n "$shared" ]; then
    echo "$object defines what other files may share:"
    echo "$shared"
    status=1
  fi
done
[ "$checked" -gt 0 ] || { echo "no instruction set's object among the arguments"; exit 1; }
exit $status
