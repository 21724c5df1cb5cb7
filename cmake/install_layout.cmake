# Where `cmake --install` puts each part, as VQ_INSTALL_* folders relative to the prefix.
# Included from the top-level CMakeLists.txt before the subfolders that install things.
#
# Linux: the usual GNU places. The module goes into a folder of its own under the multiarch
# library folder (lib/x86_64-linux-gnu/velquorandine on a PC), since it is a plugin that nothing
# links to and no library search path should hold; the preview host finds it there from its own
# folder (VQ_INSTALL_MODULE_FROM_BINDIR).
# Windows: one flat folder, as a player's user copies it into the player's plugin folder.
if(WIN32)
  set(VQ_INSTALL_BINDIR .)
  set(VQ_INSTALL_MODULEDIR .)
  set(VQ_INSTALL_INCLUDEDIR .)
  set(VQ_INSTALL_PROFILEDIR .)
  set(VQ_INSTALL_DOCDIR .)
else()
  # Named after the Debian package that holds the host, the module and these documents.
  set(CMAKE_INSTALL_DOCDIR "share/doc/velquorandine-preview" CACHE PATH
      "Documentation folder (DATAROOTDIR/doc/velquorandine-preview)")
  include(GNUInstallDirs)
  set(VQ_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # The multiarch folder whatever the prefix (GNUInstallDirs picks it only for /usr), so that a
  # package made from any build puts the module in the same place.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(VQ_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(VQ_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  endif()
  set(VQ_INSTALL_MODULEDIR ${VQ_INSTALL_LIBDIR}/velquorandine)
  set(VQ_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(VQ_INSTALL_PROFILEDIR ${CMAKE_INSTALL_DATADIR}/velquorandine)
  set(VQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(VQ_INSTALL_MANDIR ${CMAKE_INSTALL_MANDIR})
  # The module's folder as seen from the host's: the same under any prefix, since both folders
  # are relative to it (CPack installs under its own prefix).
  file(RELATIVE_PATH VQ_INSTALL_MODULE_FROM_BINDIR "${CMAKE_INSTALL_FULL_BINDIR}"
       "${CMAKE_INSTALL_PREFIX}/${VQ_INSTALL_MODULEDIR}")
  # The GStreamer plugin: in GStreamer's own plugin folder (pkg-config --variable=pluginsdir
  # gstreamer-1.0, relative to GStreamer's prefix), so that a package made under any prefix puts
  # it where gst-inspect-1.0 looks; the installed plugin finds the module from there
  # (VQ_INSTALL_MODULE_FROM_GST_PLUGINDIR, which the build folder mirrors).
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_get_variable(_vq_gst_pluginsdir gstreamer-1.0 pluginsdir)
    pkg_get_variable(_vq_gst_prefix gstreamer-1.0 prefix)
  endif()
  if(_vq_gst_pluginsdir AND _vq_gst_prefix)
    file(RELATIVE_PATH VQ_INSTALL_GST_PLUGINDIR "${_vq_gst_prefix}" "${_vq_gst_pluginsdir}")
  else()
    set(VQ_INSTALL_GST_PLUGINDIR ${VQ_INSTALL_LIBDIR}/gstreamer-1.0)
  endif()
  file(RELATIVE_PATH VQ_INSTALL_MODULE_FROM_GST_PLUGINDIR
       "${CMAKE_INSTALL_PREFIX}/${VQ_INSTALL_GST_PLUGINDIR}"
       "${CMAKE_INSTALL_PREFIX}/${VQ_INSTALL_MODULEDIR}")
  # The Audacious plugin: in the Visualization subfolder of Audacious's plugin folder
  # (pkg-config --variable=plugin_dir audacious, relative to Audacious's prefix), where Audacious
  # looks for visualisation plugins; it finds the module from there
  # (VQ_INSTALL_MODULE_FROM_AUDACIOUS_VISDIR, which the build folder mirrors).
  if(PkgConfig_FOUND)
    pkg_get_variable(_vq_audacious_plugindir audacious plugin_dir)
    pkg_get_variable(_vq_audacious_prefix audacious prefix)
  endif()
  if(_vq_audacious_plugindir AND _vq_audacious_prefix)
    file(RELATIVE_PATH _vq_audacious_plugindir "${_vq_audacious_prefix}"
         "${_vq_audacious_plugindir}")
  else()
    set(_vq_audacious_plugindir ${VQ_INSTALL_LIBDIR}/audacious)
  endif()
  set(VQ_INSTALL_AUDACIOUS_VISDIR ${_vq_audacious_plugindir}/Visualization)
  file(RELATIVE_PATH VQ_INSTALL_MODULE_FROM_AUDACIOUS_VISDIR
       "${CMAKE_INSTALL_PREFIX}/${VQ_INSTALL_AUDACIOUS_VISDIR}"
       "${CMAKE_INSTALL_PREFIX}/${VQ_INSTALL_MODULEDIR}")
endif()
