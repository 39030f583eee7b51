# Run by cmake --install (see frontend/CMakeLists.txt): installs the desktop
# entry with Exec naming <prefix>/bin/player, then, when the files go straight
# to their place (no DESTDIR) and update-desktop-database is present, updates
# the MIME cache of the applications folder it went into. A desktop that wants
# a default handler chosen still needs the README's xdg-mime command.
set(apps "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
file(READ "${ZPRT_DESKTOP_ENTRY}" entry)
# A path in Exec is quoted; a literal % is written %%.
string(REPLACE "%" "%%" program "${CMAKE_INSTALL_PREFIX}/bin/player")
string(REPLACE "Exec=player " "Exec=\"${program}\" " entry "${entry}")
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
