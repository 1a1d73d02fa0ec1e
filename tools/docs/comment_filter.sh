#!/bin/sh
# Doxygen input filter: the library's headers document their names with plain
# line comments directly above them, which Doxygen reads only as `///`.
exec sed -E -e 's#^([[:space:]]*)//( |$)#\1///\2#' "$1"
