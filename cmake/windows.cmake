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

# Copied again whenever Qt's own files change (a new dependencies folder),
# from wherever the program's folder joined the build.
function(zarvel_qt_beside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    get_target_property(dir ${target} BINARY_DIR)
  endif()
  set(copies)
  foreach(entry ${ZARVEL_QT_RUNTIME})
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} file)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 from)
    get_filename_component(sub ${dir}/${file} DIRECTORY)
    add_custom_command(OUTPUT ${dir}/${file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${sub}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${dir}/${file}
      DEPENDS ${from} VERBATIM)
    list(APPEND copies ${dir}/${file})
  endforeach()
  add_custom_target(${target}_qt_beside DEPENDS ${copies})
  add_dependencies(${target} ${target}_qt_beside)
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

# The installer, zarvel-setup-VERSION.exe, by Debian's NSIS (makensis): the
# target `installer`. It holds the programs and modules this build made, and
# the Qt runtime when one of them uses Qt; each file stripped of its debug
# information in a staging folder first. install.nsh and uninstall.nsh are
# written from the same list, so the uninstaller removes exactly what was
# installed.
find_program(ZARVEL_MAKENSIS makensis)
set(setup_dir ${PROJECT_BINARY_DIR}/setup)
set(setup_stage ${setup_dir}/stage)
set(setup_entries)
foreach(program zarvel zarvel-server zarvel-cli zvasiodrv plimb)
  if(TARGET ${program})
    list(APPEND setup_entries "=${program}")
  endif()
endforeach()
if(TARGET zarvel OR TARGET zvasiodrv OR TARGET plimb)
  list(APPEND setup_entries ${ZARVEL_QT_RUNTIME})
endif()
if(ZARVEL_MAKENSIS AND setup_entries)
  set(install_nsh "")
  set(uninstall_nsh "")
  set(uninstall_dirs "")
  set(copy_commands)
  set(depends)
  set(last_dir "-")
  foreach(entry ${setup_entries})
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} file)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 from)
    if(file STREQUAL "")
      # One of ours: the file the target makes, under its own name.
      set(name $<TARGET_FILE_NAME:${from}>)
      set(dir "")
      list(APPEND depends ${from})
      set(from $<TARGET_FILE:${from}>)
    else()
      get_filename_component(name ${file} NAME)
      get_filename_component(dir ${file} DIRECTORY)
    endif()
    list(APPEND depends ${from})
    set(win_dir "$INSTDIR")
    if(dir)
      string(REPLACE "/" "\\" win_dir "$INSTDIR\\${dir}")
    endif()
    if(NOT dir STREQUAL last_dir)
      string(APPEND install_nsh "SetOutPath \"${win_dir}\"\n")
      set(last_dir "${dir}")
      if(dir)
        list(APPEND uninstall_dirs "${win_dir}")
      endif()
    endif()
    # Relative to the staging folder's parent, where makensis runs: a path
    # that starts with a slash could read as one of File's options.
    set(staged stage/${name})
    if(dir)
      set(staged stage/${dir}/${name})
    endif()
    string(APPEND install_nsh "File \"${staged}\"\n")
    string(APPEND uninstall_nsh "Delete \"${win_dir}\\${name}\"\n")
    list(APPEND copy_commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${setup_stage}/${dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${from} ${setup_stage}/${dir}/${name}
      COMMAND ${CMAKE_STRIP} --strip-unneeded ${setup_stage}/${dir}/${name})
  endforeach()
  list(REMOVE_DUPLICATES uninstall_dirs)
  foreach(dir ${uninstall_dirs})
    string(APPEND uninstall_nsh "RMDir \"${dir}\"\n")
  endforeach()
  file(GENERATE OUTPUT ${setup_dir}/install.nsh CONTENT "${install_nsh}")
  file(GENERATE OUTPUT ${setup_dir}/uninstall.nsh CONTENT "${uninstall_nsh}")

  if(TARGET zarvel)
    set(ZARVEL_SETUP_MAIN zarvel.exe)
    set(ZARVEL_SETUP_LINK Zarvel)
  else()
    set(ZARVEL_SETUP_MAIN zarvel-server.exe)
    set(ZARVEL_SETUP_LINK "Zarvel server")
  endif()
  set(ZARVEL_SETUP_OUT ${PROJECT_BINARY_DIR}/zarvel-setup-${PROJECT_VERSION}.exe)
  set(ZARVEL_SETUP_FILES ${setup_dir})
  configure_file(${ZARVEL_WINDOWS_DATA}/installer.nsi.in ${setup_dir}/zarvel.nsi @ONLY)
  add_custom_command(OUTPUT ${ZARVEL_SETUP_OUT}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${setup_stage}
    ${copy_commands}
    COMMAND ${ZARVEL_MAKENSIS} -V2 -NOCD ${setup_dir}/zarvel.nsi
    DEPENDS ${depends} ${setup_dir}/zarvel.nsi ${setup_dir}/install.nsh ${setup_dir}/uninstall.nsh
            ${ZARVEL_WINDOWS_DATA}/zarvel.ico
    WORKING_DIRECTORY ${setup_dir} VERBATIM)
  add_custom_target(installer DEPENDS ${ZARVEL_SETUP_OUT})
endif()
