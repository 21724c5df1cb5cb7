# The libraries of the native front ends and of the player kit under them (playerkit/, host/,
# gst/), found through pkg-config as imported targets PkgConfig::VQ_<MODULE> that every folder
# sees. A missing library fails the configure step, naming the Debian packages to install;
# configure with -DVQ_BUILD_HOST=OFF to build the module without them.
find_package(PkgConfig)
find_package(Threads REQUIRED)

# Each pkg-config module with the Debian package that ships it.
set(_vq_host_packages
  fftw3:libfftw3-dev libpng:libpng-dev
  CLI11:libcli11-dev libavformat:libavformat-dev libavcodec:libavcodec-dev
  libavutil:libavutil-dev libswresample:libswresample-dev libswscale:libswscale-dev
  libebur128:libebur128-dev sdl2:libsdl2-dev)
set(_vq_host_missing "")
set(_vq_host_all "pkg-config")
if(NOT PkgConfig_FOUND)
  set(_vq_host_missing pkg-config)
endif()
foreach(_entry ${_vq_host_packages})
  string(REPLACE ":" ";" _pair ${_entry})
  list(GET _pair 0 _module)
  list(GET _pair 1 _package)
  list(APPEND _vq_host_all ${_package})
  if(PkgConfig_FOUND)
    string(TOUPPER ${_module} _prefix)
    pkg_check_modules(VQ_${_prefix} QUIET IMPORTED_TARGET ${_module})
    if(NOT VQ_${_prefix}_FOUND)
      list(APPEND _vq_host_missing ${_package})
    endif()
  endif()
endforeach()
if(_vq_host_missing)
  list(JOIN _vq_host_missing " " _vq_host_missing)
  list(JOIN _vq_host_all " " _vq_host_all)
  message(FATAL_ERROR "The preview host needs ${_vq_host_missing}. On Debian: apt-get install "
                      "${_vq_host_all} (or scripts/install-deps host). Configure with "
                      "-DVQ_BUILD_HOST=OFF to build without the host.")
endif()

