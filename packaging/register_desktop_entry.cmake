# Run by `cmake --install`: makes the installed desktop entry the handler of
# zentaro-corvane:// links for the installing user, so that a browser hands an
# OAuth sign-in back to the program. Skipped for staged installs (DESTDIR),
# whose package does this on the target machine.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(applications "${CMAKE_INSTALL_PREFIX}/share/applications")
find_program(UPDATE_DESKTOP_DATABASE update-desktop-database)
if(UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND ${UPDATE_DESKTOP_DATABASE} ${applications} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "update-desktop-database ${applications} failed (${rc})")
  endif()
endif()
find_program(XDG_MIME xdg-mime)
if(NOT XDG_MIME)
  message(WARNING "xdg-mime not found: zentaro-corvane:// links are not registered")
  return()
endif()
execute_process(COMMAND ${XDG_MIME} default com.zentaro.corvane.desktop x-scheme-handler/zentaro-corvane
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(WARNING "xdg-mime could not register zentaro-corvane:// links (${rc})")
endif()
