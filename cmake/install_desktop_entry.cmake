# Run by cmake --install (see frontend/CMakeLists.txt): installs the desktop
# entry with Exec naming <prefix>/bin/player, then, when the files go straight
# to their place (no DESTDIR) and update-desktop-database is present, updates
# the MIME cache of the applications folder it went into. A desktop that wants
# a default handler chosen still needs the README's xdg-mime command.
# file(INSTALL) puts DESTDIR in front itself.
set(apps "${CMAKE_INSTALL_PREFIX}/share/applications")
file(READ "${ZPRT_DESKTOP_ENTRY}" entry)
# The program's path as the first argument of Exec, written as the desktop
# entry rules ask: quoted only when it holds a reserved character (a plain
# path must stay unquoted: xdg-open, with no desktop running, takes the first
# word of Exec as it stands), with " ` $ \ escaped inside the quotes; then %
# doubled, and the value's own escapes for backslash and control characters.
set(program "${CMAKE_INSTALL_PREFIX}/bin/player")
if(program MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "%" "%%" program "${program}")
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "\n" "\\n" program "${program}")
string(REPLACE "\t" "\\t" program "${program}")
string(REPLACE "\r" "\\r" program "${program}")
string(REPLACE "Exec=player " "Exec=${program} " entry "${entry}")
file(MAKE_DIRECTORY "${ZPRT_DESKTOP_STAGE}")
file(WRITE "${ZPRT_DESKTOP_STAGE}/zivaron-player.desktop" "${entry}")
file(INSTALL DESTINATION "${apps}" TYPE FILE FILES "${ZPRT_DESKTOP_STAGE}/zivaron-player.desktop")
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(ZPRT_UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(ZPRT_UPDATE_DESKTOP_DATABASE)
    execute_process(COMMAND "${ZPRT_UPDATE_DESKTOP_DATABASE}" -q "${apps}" RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "update-desktop-database ${apps} failed: leaptozivaron: links may not open")
    endif()
  else()
    message(STATUS "update-desktop-database not found (desktop-file-utils): leaptozivaron: links may not open")
  endif()
endif()
