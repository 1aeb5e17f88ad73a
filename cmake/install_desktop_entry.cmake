# Run by `cmake --install` (component "desktop"): writes tabulon.desktop for the prefix of this
# install and installs it with the icon. Both go into install_manifest.txt, so uninstalling
# through the manifest removes them.
foreach(dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${TABULON_${dir}}")
    set(${dir} "${TABULON_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${TABULON_${dir}}")
  endif()
endforeach()

# Exec= takes the program's path as one argument: quoted when it holds a blank or a character
# the format reserves; a path that a quoted argument cannot hold either falls back to the name.
set(TABULON_PROGRAM "${BINDIR}/tabulon")
set(TABULON_EXEC "${TABULON_PROGRAM}")
foreach(c " " "'" ">" "<" "~" "|" "&" ";" "*" "?" "#" "(" ")")
  string(FIND "${TABULON_PROGRAM}" "${c}" at)
  if(at GREATER -1)
    set(TABULON_EXEC "\"${TABULON_PROGRAM}\"")
  endif()
endforeach()
foreach(c "\"" "`" "$" "\\" "%" "\n" "\r" "\t")
  string(FIND "${TABULON_PROGRAM}" "${c}" at)
  if(at GREATER -1)
    message(WARNING "${TABULON_PROGRAM}: a desktop entry cannot name this path; it starts `tabulon` from PATH.")
    set(TABULON_EXEC "tabulon")
    set(TABULON_PROGRAM "tabulon")
  endif()
endforeach()

configure_file("${TABULON_SOURCE_DIR}/data/tabulon.desktop.in" "${TABULON_ENTRY_DIR}/tabulon.desktop" @ONLY)
file(INSTALL DESTINATION "${DATADIR}/applications" TYPE FILE FILES "${TABULON_ENTRY_DIR}/tabulon.desktop")
file(INSTALL DESTINATION "${DATADIR}/icons/hicolor/scalable/apps" TYPE FILE FILES "${TABULON_SOURCE_DIR}/data/tabulon.svg")

# Into a live system (packages stage into DESTDIR and leave this to their own triggers), the
# desktop's caches learn of the entry and the icon at once; without the tools, desktops read the
# folders themselves.
if("$ENV{DESTDIR}" STREQUAL "")
  find_program(TABULON_UPDATE_DESKTOP update-desktop-database)
  if(TABULON_UPDATE_DESKTOP)
    execute_process(COMMAND "${TABULON_UPDATE_DESKTOP}" -q "${DATADIR}/applications")
  endif()
  find_program(TABULON_UPDATE_ICONS gtk-update-icon-cache)
  if(TABULON_UPDATE_ICONS AND EXISTS "${DATADIR}/icons/hicolor/index.theme")
    execute_process(COMMAND "${TABULON_UPDATE_ICONS}" -q -t "${DATADIR}/icons/hicolor")
  endif()
endif()
