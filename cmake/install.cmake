# What `cmake --install` puts where: the programs in bin/, the modules in
# lib/zarvel/ (the streamer module found through the programs' run path when
# it is not next to them, the effects module through the default "Plimbatox
# install dir"), the desktop entry and the icon where desktops look, the
# manual pages. Each file belongs to the client's or the server's component,
# the Debian packages zarvel and zarvel-server (cmake/package.cmake).
set(component_zarvel client)
set(component_zarvel-cli client)
set(component_zarvel-server server)
set(component_zvasiodrv client)
set(component_plimb client)
foreach(program zarvel zarvel-cli zarvel-server)
  if(TARGET ${program})
    # The build tree's programs carry the installed run path too: otherwise
    # CMake pads their own (empty) one with colons to make room for it, and
    # each empty entry makes the loader search the current folder.
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${ZARVEL_MODULE_DIR_FROM_BIN}"
                                                BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component_${program}})
  endif()
endforeach()
foreach(module zvasiodrv plimb)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${ZARVEL_MODULE_DIR} COMPONENT ${component_${module}})
  endif()
endforeach()
if(TARGET zarvel)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zarvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT client)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zarvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT client)
endif()

# Manual pages: the desktop client's written by hand, the others made from
# their --help texts by help2man (when it is there), gzipped as Debian's are.
# A sanitizer's build would make them with a sanitizer's run, and is never
# installed.
find_program(ZARVEL_HELP2MAN help2man)
find_program(ZARVEL_GZIP gzip)
set(zarvel_man_pages)
set(zarvel_man_dir ${PROJECT_BINARY_DIR}/man)
if(ZARVEL_GZIP AND NOT ZARVEL_SANITIZE AND NOT ZARVEL_FUZZ)
  if(TARGET zarvel)
    set(VERSION ${PROJECT_VERSION})
    configure_file(${PROJECT_SOURCE_DIR}/data/zarvel.1 ${zarvel_man_dir}/zarvel.1 @ONLY)
    add_custom_command(OUTPUT ${zarvel_man_dir}/zarvel.1.gz
      COMMAND ${ZARVEL_GZIP} -9nkf ${zarvel_man_dir}/zarvel.1
      DEPENDS ${zarvel_man_dir}/zarvel.1 VERBATIM)
    list(APPEND zarvel_man_pages ${zarvel_man_dir}/zarvel.1.gz)
    install(FILES ${zarvel_man_dir}/zarvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
  endif()
  set(summary_zarvel-cli "headless client of network jams, and export of recorded sessions")
  set(summary_zarvel-server "jam server of network jams, one interval apart")
  foreach(program zarvel-cli zarvel-server)
    if(TARGET ${program} AND ZARVEL_HELP2MAN)
      set(page ${zarvel_man_dir}/${program}.1.gz)
      add_custom_command(OUTPUT ${page}
        COMMAND sh -c "\"$1\" --no-info --version-string=${PROJECT_VERSION} --name=\"$2\" \"$3\" | \"$4\" -9n > \"$5\""
                sh ${ZARVEL_HELP2MAN} ${summary_${program}} $<TARGET_FILE:${program}> ${ZARVEL_GZIP} ${page}
        DEPENDS ${program} VERBATIM)
      list(APPEND zarvel_man_pages ${page})
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component_${program}})
    endif()
  endforeach()
  if(zarvel_man_pages)
    add_custom_target(man_pages ALL DEPENDS ${zarvel_man_pages})
  endif()
endif()
