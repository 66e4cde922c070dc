# Installs the build into a scratch folder in both layouts and checks where
# the plug-in and the tool land; with PACKAGE, also builds the Debian package
# and checks it with lintian.
#   cmake -DBUILD_DIR=... -DSCRATCH=... [-DPACKAGE=ON] -P CheckInstall.cmake
file(REMOVE_RECURSE "${SCRATCH}")

function(expect_files root)
    foreach(path IN LISTS ARGN)
        if(NOT EXISTS "${root}/${path}")
            message(FATAL_ERROR "missing after install: ${root}/${path}")
        endif()
    endforeach()
endfunction()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}\n${err}")
    endif()
    set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

# A user's install: ~/.vst3, ~/.lv2 and ~/.local/bin of the HOME it runs under.
set(home "${SCRATCH}/home")
run(${CMAKE_COMMAND} -E env "HOME=${home}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${home}/.local")
expect_files("${home}" .vst3/Tarn6.vst3/Contents/x86_64-linux/Tarn6.so .lv2/Tarn6.lv2/Tarn6.so .lv2/Tarn6.lv2/manifest.ttl
             .local/bin/tarn6-triage)

# A system layout under any other prefix.
set(system "${SCRATCH}/usr")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${system}")
expect_files("${system}" lib/vst3/Tarn6.vst3/Contents/x86_64-linux/Tarn6.so
             lib/vst3/Tarn6.vst3/Contents/Resources/moduleinfo.json lib/lv2/Tarn6.lv2/Tarn6.so
             lib/lv2/Tarn6.lv2/manifest.ttl lib/lv2/Tarn6.lv2/dsp.ttl bin/tarn6-triage
             share/man/man1/tarn6-triage.1.gz share/doc/tarn6/copyright share/doc/tarn6/changelog.gz)
run("${system}/bin/tarn6-triage" --version)

if(PACKAGE)
    run(${CMAKE_COMMAND} -E chdir "${BUILD_DIR}" cpack -G DEB -B "${SCRATCH}/package")
    file(GLOB debs "${SCRATCH}/package/tarn6_*_amd64.deb")
    list(LENGTH debs count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "expected one package in ${SCRATCH}/package, found: ${debs}")
    endif()
    run(dpkg-deb --contents "${debs}")
    foreach(path ./usr/lib/vst3/Tarn6.vst3/Contents/x86_64-linux/Tarn6.so ./usr/lib/lv2/Tarn6.lv2/Tarn6.so
                 ./usr/lib/lv2/Tarn6.lv2/manifest.ttl ./usr/bin/tarn6-triage)
        string(FIND "${run_output}" "${path}" at)
        if(at LESS 0)
            message(FATAL_ERROR "${path} missing from the package:\n${run_output}")
        endif()
    endforeach()
    run(lintian --fail-on error "${debs}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
