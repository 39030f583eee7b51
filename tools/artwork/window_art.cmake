# The window chrome's pictures, drawn by window_art.py at build time into a
# C++ byte table (never committed). A unit calls
#   zprt_window_art(<site|pastille|about> <variable>)
# in its own CMakeLists.txt, adds the file named by <variable> to its sources
# and its binary folder to its include path; the table expects a struct
# internal_art_entry {int32_t scale, id, width, height; const unsigned char*
# png; uint32_t size;} declared before it is included.
include_guard(GLOBAL)
find_program(ZPRT_WINDOW_ART_PYTHON NAMES python3 REQUIRED)
set(ZPRT_WINDOW_ART_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/window_art.py CACHE INTERNAL "The window pictures' drawing script")

function(zprt_window_art set out_var)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/window_art_${set}.inc)
  zprt_cached_command(OUTPUT ${out}
    COMMAND ${ZPRT_WINDOW_ART_PYTHON} ${ZPRT_WINDOW_ART_SCRIPT} ${set} ${out}
    INPUTS ${ZPRT_WINDOW_ART_SCRIPT}
    COMMENT "Drawing the ${set} pictures")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
