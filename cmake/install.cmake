# What `cmake --install` puts where: the programs in bin/, the modules in
# lib/zarvel/ (the streamer module found through the programs' run path when
# it is not next to them, the effects module through the default "Plimbatox
# install dir"), the desktop entry and the icon where desktops look.
foreach(program zarvel zarvel-cli zarvel-server)
  if(TARGET ${program})
    # Built with the installed run path, as nothing else leaves the run path
    # as the build tree's: CMake would pad the build's (empty) one with
    # colons to make room for it, and every empty entry makes the loader
    # search the current folder.
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${ZARVEL_MODULE_DIR_FROM_BIN}"
                                                BUILD_WITH_INSTALL_RPATH ON)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(module zvasiodrv plimb)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${ZARVEL_MODULE_DIR})
  endif()
endforeach()
if(TARGET zarvel)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zarvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zarvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
