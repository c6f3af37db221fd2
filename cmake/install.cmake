# What `cmake --install` puts where: the programs in bin/, the streamer
# module in lib/zarvel/ (the programs find it through their run path when it
# is not next to them), the desktop entry and the icon where desktops look.
include(GNUInstallDirs)
set(zarvel_module_dir ${CMAKE_INSTALL_LIBDIR}/zarvel)
foreach(program zarvel zarvel-cli zarvel-server)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${zarvel_module_dir}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET zvasiodrv)
  install(TARGETS zvasiodrv LIBRARY DESTINATION ${zarvel_module_dir})
endif()
if(TARGET zarvel)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zarvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/zarvel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
