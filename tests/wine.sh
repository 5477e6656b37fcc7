#!/bin/sh
# The Wine loader the tests run under: wine64 by default, or the one ./dev chose for this form
# (a tree of its own that runs 32-bit programs in Wine's WoW64 mode).
exec "${ZC_WINE:-/usr/lib/wine/wine64}" "$@"
