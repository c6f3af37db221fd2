# The Debian packages, made by `cpack -G DEB` in a build folder (or
# scripts/package.sh, which also checks them):
#   zarvel         the desktop client, zarvel-cli and the modules
#   zarvel-server  the jam server, with a systemd unit of one room per instance
# Both install below /usr whatever prefix the build folder was configured
# with; their dependencies are the packages of the shared libraries the
# files actually link (dpkg-shlibdeps).

set(zarvel_maintainer "Zarvel developers <developers@zarvel.invalid>")
set(zarvel_package_files ${PROJECT_BINARY_DIR}/package-files)

# What only the packages hold: a plain `cmake --install` must not write into
# /etc or the service manager's folders of the machine it runs on.
foreach(package zarvel zarvel-server)
  set(component client)
  if(package STREQUAL zarvel-server)
    set(component server)
  endif()
  set(VERSION ${PROJECT_VERSION})
  set(MAINTAINER ${zarvel_maintainer})
  configure_file(${PROJECT_SOURCE_DIR}/data/changelog ${zarvel_package_files}/${package}/changelog @ONLY)
  add_custom_command(OUTPUT ${zarvel_package_files}/${package}/changelog.gz
    COMMAND ${ZARVEL_GZIP} -9nkf ${zarvel_package_files}/${package}/changelog
    DEPENDS ${zarvel_package_files}/${package}/changelog VERBATIM)
  add_custom_target(changelog_${package} ALL DEPENDS ${zarvel_package_files}/${package}/changelog.gz)
  install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${zarvel_package_files}/${package}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
if(TARGET zarvel-server)
  install(FILES "${PROJECT_SOURCE_DIR}/data/zarvel-server@.service" DESTINATION /lib/systemd/system
          COMPONENT server EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/data/room.conf DESTINATION /etc/zarvel RENAME example.conf
          COMPONENT server EXCLUDE_FROM_ALL)
  file(WRITE ${zarvel_package_files}/zarvel-server/conffiles "/etc/zarvel/example.conf\n")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${zarvel_maintainer})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${zarvel_maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME zarvel)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "desktop client for network jams, one interval apart
Several musicians join one jam server over the network. The server sets a
tempo and an interval length; each local channel is encoded and sent while
the interval runs, and every other musician is heard one interval late, in
time, with a metronome.
.
This package holds the desktop client zarvel (mixer, chat, MIDI clock,
session recording, an effects processor per local channel), the headless
client zarvel-cli (bots that play into or record a jam; export of recorded
sessions) and the streamer module that plays through JACK.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zarvel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${zarvel_package_files}/zarvel-server/conffiles)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "jam server for network jams, one interval apart
The server of Zarvel's jams: it sets the tempo and the interval length and
passes every musician's intervals on to the others, with chat, accounts and
a license text to accept.
.
A systemd unit runs one room per instance, zarvel-server@ROOM, configured
by /etc/zarvel/ROOM.conf, as a user of its own with few rights.")

include(CPack)
