# The options that `tarn6-triage --help` lists, those the manual page
# describes, and those the README's examples use must be the same set (the
# README may use fewer), so a new or renamed option cannot leave either behind.
#   cmake -DTRIAGE=... -DMANUAL=... -DREADME=... -P CheckOptionsDocumented.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND "${TRIAGE}" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "tarn6-triage --help failed (${status})")
endif()

function(options_in text out)
    string(REGEX MATCHALL "--[a-z][a-z-]*[a-z]" found "${text}")
    list(REMOVE_DUPLICATES found)
    list(SORT found)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

options_in("${help}" help_options)

# groff writes a hyphen as \-.
file(READ "${MANUAL}" manual)
string(REPLACE "\\-" "-" manual "${manual}")
options_in("${manual}" manual_options)
if(NOT manual_options STREQUAL help_options)
    message(FATAL_ERROR "the manual page's options differ from --help:\n  manual: ${manual_options}\n  help:   ${help_options}")
endif()

# The README's command lines that start with tarn6-triage.
file(STRINGS "${README}" readme_lines REGEX "^tarn6-triage ")
string(REGEX REPLACE "#[^;]*" "" readme_commands "${readme_lines}")
options_in("${readme_commands}" readme_options)
if(NOT readme_options)
    message(FATAL_ERROR "no tarn6-triage command line found in ${README}")
endif()
foreach(option IN LISTS readme_options)
    if(NOT option IN_LIST help_options)
        message(FATAL_ERROR "the README uses ${option}, which --help does not list")
    endif()
endforeach()
message(STATUS "${TRIAGE} --help, the manual page and the README agree on: ${help_options}")
