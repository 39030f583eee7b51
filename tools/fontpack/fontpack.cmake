# The font pack: the builder, the pack of the player, and packs for tests.
# Included by every CMakeLists.txt that needs a pack or its tables; the first
# inclusion defines everything.
include_guard(GLOBAL)

# Debian's python3, which has python3-fonttools (a python3 earlier in PATH may not).
find_program(ZPRT_FONTPACK_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZPRT_FONTPACK_PYTHON)
  find_program(ZPRT_FONTPACK_PYTHON NAMES python3 REQUIRED)
endif()
execute_process(COMMAND ${ZPRT_FONTPACK_PYTHON} -c "import fontTools"
  RESULT_VARIABLE zprt_fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(zprt_fonttools_missing)
  message(FATAL_ERROR "${ZPRT_FONTPACK_PYTHON} cannot import fontTools: install python3-fonttools")
endif()

set(ZPRT_FONTPACK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/fontpack.py CACHE INTERNAL "")
set(ZPRT_FONT_DIR /usr/share/fonts CACHE PATH "Folder the font pack manifests name their font files in")
# The resource folder of the build tree (ZIVARON_RESDIR for a player run from it).
set(ZPRT_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources CACHE INTERNAL "")
# The generated tables of the player's pack: fontpack_records.inc, fontpack_faces.inc, fontpack_samples.inc.
set(ZPRT_FONTPACK_GEN_DIR ${CMAKE_BINARY_DIR}/fontpack CACHE INTERNAL "")

# zprt_fontpack(<target> [ALL] MANIFEST <file> PACK <file> GEN_DIR <dir>
#               [EXPECT_RECORDS <n>] [EXPECT_ENTRIES <n>])
# Builds a pack and its tables when the manifest, the builder or a font file
# it reads changes; <target> stands for both.
function(zprt_fontpack target)
  cmake_parse_arguments(P "ALL" "MANIFEST;PACK;GEN_DIR;EXPECT_RECORDS;EXPECT_ENTRIES" "" ${ARGN})
  set(options)
  if(P_EXPECT_RECORDS)
    list(APPEND options --expect-records ${P_EXPECT_RECORDS})
  endif()
  if(P_EXPECT_ENTRIES)
    list(APPEND options --expect-entries ${P_EXPECT_ENTRIES})
  endif()
  if(ZPRT_GENERATED_CACHE)
    list(APPEND options --cache ${ZPRT_GENERATED_CACHE}/fontpack)
  endif()
  set(tables ${P_GEN_DIR}/fontpack_records.inc ${P_GEN_DIR}/fontpack_faces.inc ${P_GEN_DIR}/fontpack_samples.inc)
  add_custom_command(
    OUTPUT ${P_PACK} ${tables}
    COMMAND ${ZPRT_FONTPACK_PYTHON} ${ZPRT_FONTPACK_SCRIPT}
      --manifest ${P_MANIFEST} --font-dir ${ZPRT_FONT_DIR} --pack ${P_PACK} --gen-dir ${P_GEN_DIR}
      --depfile ${P_GEN_DIR}/fontpack.d ${options}
    DEPENDS ${ZPRT_FONTPACK_SCRIPT} ${P_MANIFEST}
    DEPFILE ${P_GEN_DIR}/fontpack.d
    COMMENT "Building the font pack ${P_PACK}"
    VERBATIM)
  if(P_ALL)
    add_custom_target(${target} ALL DEPENDS ${P_PACK} ${tables})
  else()
    add_custom_target(${target} DEPENDS ${P_PACK} ${tables})
  endif()
endfunction()

# The player's pack, installed into the resource folder.
zprt_fontpack(zprt_fontpack ALL
  MANIFEST ${CMAKE_CURRENT_LIST_DIR}/zsdl-fonts.manifest
  PACK ${ZPRT_RESOURCE_DIR}/zsdl-fonts.dat
  GEN_DIR ${ZPRT_FONTPACK_GEN_DIR}
  EXPECT_RECORDS 91
  EXPECT_ENTRIES 82)
