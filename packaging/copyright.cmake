# Writes the package's machine-readable copyright file: the hub's own notice, then the bundled fonts and the
# full text of their licence. Run with -DFONTS_DIR=<src/assets/fonts> -DOUTPUT=<file>.
set(_text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tesmor Printers
Upstream-Contact: Tesmor Printers developers <printers@tesmor.example>

Files: *
Copyright: Tesmor
License: LicenseRef-proprietary
 All rights reserved by Tesmor.

Files: src/assets/fonts/plus-jakarta-sans-*
Copyright: 2020 The Plus Jakarta Sans Project Authors (https://github.com/tokotype/PlusJakartaSans)
License: OFL-1.1

Files: src/assets/fonts/bricolage-grotesque-*
Copyright: 2022 The Bricolage Grotesque Project Authors (https://github.com/ateliertriay/bricolage)
License: OFL-1.1

Files: src/assets/fonts/roboto-mono-*
Copyright: 2015 The Roboto Mono Project Authors (https://github.com/googlefonts/robotomono)
License: OFL-1.1

License: OFL-1.1
")
file(READ ${FONTS_DIR}/OFL-RobotoMono.txt _licence)
# The licence's own text starts after the copyright line and its blank line.
string(REGEX REPLACE "^[^\n]*\n\n" "" _licence "${_licence}")
string(REGEX REPLACE "[ \t\r\n]+$" "" _licence "${_licence}")
string(REPLACE "\n" "\n " _licence " ${_licence}\n")
# Blank lines of a paragraph are written as " ." (twice: neighbouring blank lines share their line break).
foreach(_pass 1 2)
  string(REGEX REPLACE "\n[ \t]*\n" "\n .\n" _licence "${_licence}")
endforeach()
string(APPEND _text "${_licence}")
file(WRITE ${OUTPUT} "${_text}")
