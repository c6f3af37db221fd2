# What makes the programs Windows programs: each carries its version
# information and a manifest (no elevation, each monitor's own scale), the
# desktop client its icon as resource 102 and no console window, and the Qt
# DLLs with the plugins it loads stand beside it, where Windows and Qt look
# first, so the build folder runs as the installed one does.
set(ZARVEL_WINDOWS_DATA ${PROJECT_SOURCE_DIR}/data/windows)

function(zarvel_windows_program target description)
  cmake_parse_arguments(A "GUI" "" "" ${ARGN})
  set(ZARVEL_RC_NAME ${target})
  set(ZARVEL_RC_DESCRIPTION ${description})
  set(ZARVEL_RC_MANIFEST ${ZARVEL_WINDOWS_DATA}/program.manifest)
  set(ZARVEL_RC_ICON "")
  if(A_GUI)
    set(ZARVEL_RC_ICON "102 ICON \"${ZARVEL_WINDOWS_DATA}/zarvel.ico\"")
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  set(rc ${PROJECT_BINARY_DIR}/resources/${target}.rc)
  configure_file(${ZARVEL_WINDOWS_DATA}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               ${ZARVEL_RC_MANIFEST} ${ZARVEL_WINDOWS_DATA}/zarvel.ico)
endfunction()

# The Qt files a Qt program needs beside it: relative paths below the
# program's folder, and where each comes from.
set(ZARVEL_QT_RUNTIME)
if(ZARVEL_QT)
  find_package(Qt6 COMPONENTS Widgets QUIET)
endif()
if(TARGET Qt6::Widgets)
  foreach(qt Core Gui Widgets)
    list(APPEND ZARVEL_QT_RUNTIME "Qt6${qt}.dll=$<TARGET_FILE:Qt6::${qt}>")
  endforeach()
  foreach(plugin platforms/qwindows:QWindowsIntegrationPlugin styles/qwindowsvistastyle:QWindowsVistaStylePlugin)
    string(REPLACE ":" ";" parts ${plugin})
    list(GET parts 0 file)
    list(GET parts 1 name)
    if(TARGET Qt6::${name})
      list(APPEND ZARVEL_QT_RUNTIME "${file}.dll=$<TARGET_FILE:Qt6::${name}>")
    endif()
  endforeach()
endif()

function(zarvel_qt_beside target)
  foreach(entry ${ZARVEL_QT_RUNTIME})
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} file)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 from)
    get_filename_component(dir ${file} DIRECTORY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/${dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} $<TARGET_FILE_DIR:${target}>/${file} VERBATIM)
  endforeach()
endfunction()

set(zarvel_windows_programs
    "zarvel-server=Zarvel jam server"
    "zarvel-cli=Zarvel headless client"
    "zarvel=Zarvel desktop client")
foreach(entry ${zarvel_windows_programs})
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 description)
  if(TARGET ${program})
    if(program STREQUAL zarvel)
      zarvel_windows_program(${program} "${description}" GUI)
      zarvel_qt_beside(${program})
    else()
      zarvel_windows_program(${program} "${description}")
    endif()
  endif()
endforeach()

