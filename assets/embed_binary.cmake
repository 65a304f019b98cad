# cmake -DSOURCE=... -DHEADER=... -DSYMBOL=... -P embed_binary.cmake
# Writes a header holding a binary file (a picture) as one byte array constant.
file(READ "${SOURCE}" _hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
get_filename_component(_name "${SOURCE}" NAME)
file(WRITE "${HEADER}.tmp"
  "#pragma once\n// Generated from ${_name}: do not edit.\n\ninline constexpr unsigned char ${SYMBOL}[] = {${_bytes}};\n")
file(COPY_FILE "${HEADER}.tmp" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.tmp")
