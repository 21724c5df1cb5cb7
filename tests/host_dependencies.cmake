# Fails unless a missing host library fails the configure step, naming its Debian package, and
# unless scripts/install-deps installs every package the host's list names.
#   cmake -DSOURCE=<project> -DWORK=<scratch folder> -DPKG_CONFIG=<pkg-config> -P host_dependencies.cmake
# For each pkg-config module of the host's list (cmake/host_packages.cmake), the project is
# configured with a pkg-config search path that holds every module of the system but that one.
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE}/cmake/host_packages.cmake host_lists)
if(NOT host_lists MATCHES "set\\(_vq_host_packages([^)]*)\\)")
  message(FATAL_ERROR "no _vq_host_packages list in cmake/host_packages.cmake")
endif()
string(REGEX REPLACE "[ \t\r\n]+" ";" entries "${CMAKE_MATCH_1}")
list(FILTER entries EXCLUDE REGEX "^$")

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
foreach(entry ${entries})
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 module)
  list(GET pair 1 package)
  if(NOT package IN_LIST installed)
    string(APPEND failures "scripts/install-deps host does not install ${package}\n")
  endif()

  set(hidden ${WORK}/pc-without-${module})
  file(REMOVE_RECURSE ${hidden} ${WORK}/build-without-${module})
  file(MAKE_DIRECTORY ${hidden})
  foreach(pc ${pc_files})
    get_filename_component(name ${pc} NAME)
    if(NOT name STREQUAL "${module}.pc")
      file(CREATE_LINK ${pc} ${hidden}/${name} SYMBOLIC)
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${hidden}
                          ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build-without-${module}
                          -G Ninja -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
  if(status EQUAL 0)
    string(APPEND failures "without ${module}.pc the configure step passed\n")
  elseif(NOT said MATCHES "needs ([^.]* )?${package}[ .]")
    string(APPEND failures "without ${module}.pc the configure step did not say it needs "
                           "${package}:\n${err}\n")
  endif()
  file(REMOVE_RECURSE ${hidden} ${WORK}/build-without-${module})
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH entries count)
message(STATUS "each of the ${count} host libraries, missing, fails the configure step")
