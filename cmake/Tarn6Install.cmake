# Where `cmake --install` puts the plug-in and the tool, and the Debian package.
#
# A user install (the prefix ~/.local, the default of a fresh build folder)
# puts Tarn6.vst3 into ~/.vst3, Tarn6.lv2 into ~/.lv2 and tarn6-triage into
# ~/.local/bin. Any other prefix is a system layout: <prefix>/lib/vst3/Tarn6.vst3,
# <prefix>/lib/lv2/Tarn6.lv2 and <prefix>/bin/tarn6-triage, which is what the
# package uses with /usr. The
# choice is made when installing, so one build folder serves
# `cmake --install build`, `cmake --install build --prefix /usr` and cpack.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()

set(TARN6_VST3_INSTALL_DIR "" CACHE PATH "Where Tarn6.vst3 is installed; empty: chosen by the prefix, as above")
set(TARN6_LV2_INSTALL_DIR "" CACHE PATH "Where Tarn6.lv2 is installed; empty: chosen by the prefix, as above")

# Installs a plug-in bundle as JUCE lays it out into `dir_override` if set,
# else `user_dir` under $HOME for a user install, else <prefix>/`system_dir`.
# The modules inside are plain shared objects, stripped with the tool by
# `cmake --install --strip` and the package.
function(tarn6_install_bundle target dir_override user_dir system_dir)
    install(CODE "
        set(bundle \"$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>\")
        if(NOT \"${dir_override}\" STREQUAL \"\")
            set(plugin_dir \"${dir_override}\")
        elseif(DEFINED ENV{HOME} AND CMAKE_INSTALL_PREFIX STREQUAL \"\$ENV{HOME}/.local\")
            set(plugin_dir \"\$ENV{HOME}/${user_dir}\")
        else()
            set(plugin_dir \"\${CMAKE_INSTALL_PREFIX}/${system_dir}\")
        endif()
        get_filename_component(name \"\${bundle}\" NAME)
        file(INSTALL \"\${bundle}\" DESTINATION \"\${plugin_dir}\"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
             DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        if(CMAKE_INSTALL_DO_STRIP)
            file(GLOB_RECURSE modules \"\$ENV{DESTDIR}\${plugin_dir}/\${name}/*.so\")
            foreach(module IN LISTS modules)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${module}\" COMMAND_ERROR_IS_FATAL ANY)
            endforeach()
        endif()
    ")
endfunction()

tarn6_install_bundle(Tarn6_VST3 "${TARN6_VST3_INSTALL_DIR}" .vst3 lib/vst3)
tarn6_install_bundle(Tarn6_LV2 "${TARN6_LV2_INSTALL_DIR}" .lv2 lib/lv2)
install(TARGETS tarn6-triage RUNTIME DESTINATION bin)

# The manual page, copyright and changelog, compressed as Debian wants them.
set(generated "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${generated}")
foreach(pair "packaging/debian/changelog;share/doc/tarn6;changelog.gz"
             "packaging/tarn6-triage.1;share/man/man1;tarn6-triage.1.gz")
    list(GET pair 0 source)
    list(GET pair 1 folder)
    list(GET pair 2 name)
    # gzip -n: no name or time stamp, so the package is reproducible.
    execute_process(COMMAND gzip -9 -n -c "${PROJECT_SOURCE_DIR}/${source}"
                    OUTPUT_FILE "${generated}/${name}" COMMAND_ERROR_IS_FATAL ANY)
    install(FILES "${generated}/${name}" DESTINATION "${folder}")
    # Compressed when CMake configures: an edit must configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${source}")
endforeach()
install(FILES packaging/debian/copyright DESTINATION share/doc/tarn6)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn6)
set(CPACK_PACKAGE_VENDOR Pellu)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "section and stereo drift triage VST3 and LV2 plug-in and command-line tool")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarn6 measures five spectral bands and the stereo image of a mix while it\n plays, compares them with a captured baseline and logs every drift as a\n correction flag. This package holds the VST3 and LV2 plug-ins for Linux\n hosts and tarn6-triage, which gives the plug-in's report for audio files,\n many at once, with drift pictures and a reference-mix baseline.")
set(TARN6_PACKAGE_MAINTAINER "Pellu <packages@pellu.audio>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARN6_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pellu.audio")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The plug-in window is a web page: JUCE loads WebKitGTK and GTK when it opens.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebkit2gtk-4.1-0, libgtk-3-0")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
