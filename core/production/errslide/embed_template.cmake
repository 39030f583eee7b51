# Puts the logo's base64 lines into the error-slide template and writes the
# template as a C++ string constant.
# cmake -DTEMPLATE=<template.zsdl> -DLOGO=<logo.b64> -DOUT=<file.inc> -P embed_template.cmake
file(READ "${TEMPLATE}" text)
file(READ "${LOGO}" logo)
string(FIND "${text}" "@FIL_ZP_LOGO@" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} has no place for the logo")
endif()
string(REPLACE "@FIL_ZP_LOGO@" "${logo}" text "${text}")
string(FIND "${text}" ")zsdl\"" bad)
if(NOT bad EQUAL -1)
  message(FATAL_ERROR "${TEMPLATE} holds the literal's closing sequence")
endif()
file(WRITE "${OUT}.new" "// Generated from template.zsdl and the logo; do not edit.\n"
  "constexpr char internal_errslide_template[] = R\"zsdl(${text})zsdl\";\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
