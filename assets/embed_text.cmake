# cmake -DSOURCE=... -DHEADER=... -DSYMBOL=... -P embed_text.cmake
# Writes a header holding a text file as one string constant (shader sources compiled at run time).
file(READ "${SOURCE}" _text)
get_filename_component(_name "${SOURCE}" NAME)
file(WRITE "${HEADER}.tmp"
  "#pragma once\n// Generated from ${_name}: do not edit.\n\ninline constexpr char ${SYMBOL}[] = R\"zdhlsl(${_text})zdhlsl\";\n")
file(COPY_FILE "${HEADER}.tmp" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.tmp")
