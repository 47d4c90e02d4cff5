#!/bin/sh
# Links a program without the C library (the link command follows READELF),
# then, when the image has no relocation at all, links it again without
# RELRO. Its read-only-after-relocation part would hold the dynamic section
# alone, which nothing relocates, and the link pads the file up to the page
# on which that part ends: up to a page of the few pages such a program has.
# An image with relocations keeps RELRO, and the start-up protects it.
readelf=$1
shift
"$@" || exit
output=
previous=
for argument in "$@"; do
  if [ "$previous" = "-o" ]; then output=$argument; fi
  previous=$argument
done
if [ -z "$output" ]; then
  echo "$0: no -o in the link command" >&2
  exit 1
fi
relocations=$("$readelf" -rW "$output") || exit
case $relocations in
  *"no relocations"*) exec "$@" -Wl,-z,norelro ;;
esac
