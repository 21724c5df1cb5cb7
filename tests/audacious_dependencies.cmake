# Fails unless a missing library of the Audacious plugins leaves the configure step going on
# without that plugin, saying which Debian package it needs, and unless scripts/install-deps
# installs those packages.
#   cmake -DSOURCE=<project> -DWORK=<scratch folder> -DPKG_CONFIG=<pkg-config> -P audacious_dependencies.cmake
# For each case the project is configured with a pkg-config search path that holds every module
# of the system but one; what is then built is read from the build folder's ninja file.
cmake_minimum_required(VERSION 3.25)
#   pkg-config module | Debian package | the plugins built without it
set(cases
  "audacious|audacious-dev|"
  "gtk+-2.0|libgtk2.0-dev|"
  "Qt5Widgets|qtbase5-dev|velquorandine.so")

file(READ ${SOURCE}/scripts/install-deps install_deps)
if(NOT install_deps MATCHES "\nhost=\\(([^)]*)\\)")
  message(FATAL_ERROR "no host=(...) list in scripts/install-deps")
endif()
string(REGEX REPLACE "[ \t\r\n]+" ";" installed "${CMAKE_MATCH_1}")

execute_process(COMMAND ${PKG_CONFIG} --variable pc_path pkg-config
                OUTPUT_VARIABLE pc_path OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE ":" ";" pc_folders "${pc_path}")
set(pc_files "")
foreach(folder ${pc_folders})
  file(GLOB found ${folder}/*.pc)
  list(APPEND pc_files ${found})
endforeach()

set(failures "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 module)
  list(GET fields 1 package)
  list(LENGTH fields count)
  set(kept "")
  if(count GREATER 2)
    list(GET fields 2 kept)
  endif()
  if(NOT package IN_LIST installed)
    string(APPEND failures "scripts/install-deps host does not install ${package}\n")
  endif()

  set(hidden ${WORK}/pc-without-${module})
  set(build ${WORK}/build-without-${module})
  file(REMOVE_RECURSE ${hidden} ${build})
  file(MAKE_DIRECTORY ${hidden})
  foreach(pc ${pc_files})
    get_filename_component(name ${pc} NAME)
    if(NOT name STREQUAL "${module}.pc")
      file(CREATE_LINK ${pc} ${hidden}/${name} SYMBOLIC)
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${hidden}
                          ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G Ninja
                          -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")
  if(NOT status EQUAL 0)
    string(APPEND failures "without ${module}.pc the configure step failed:\n${err}\n")
  elseif(NOT said MATCHES "not built: it needs ([^.]* )?${package}[ .]")
    string(APPEND failures "without ${module}.pc the configure step did not say the plugin "
                           "needs ${package}:\n${out}\n")
  else()
    file(READ ${build}/build.ninja ninja)
    foreach(plugin velquorandine.so velquorandine-qt.so)
      string(FIND "${ninja}" "Visualization/${plugin}" at)
      if(plugin STREQUAL kept AND at EQUAL -1)
        string(APPEND failures "without ${module}.pc ${plugin} is not built\n")
      elseif(NOT plugin STREQUAL kept AND NOT at EQUAL -1)
        string(APPEND failures "without ${module}.pc ${plugin} is still built\n")
      endif()
    endforeach()
  endif()
  file(REMOVE_RECURSE ${hidden} ${build})
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "each library of the Audacious plugins, missing, leaves out what needs it, saying so")
