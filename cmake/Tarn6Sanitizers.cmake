# Sanitizer and fuzzing builds. Included before JUCE so that the framework's
# module sources are instrumented too: ThreadSanitizer needs every access it
# watches compiled in, and the fuzzers need coverage of the parsers they hit.
#
#   -DTARN6_SANITIZE=address   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DTARN6_SANITIZE=thread    ThreadSanitizer
#   -DTARN6_FUZZ=ON            libFuzzer targets in tests/fuzz (clang only)

set(TARN6_SANITIZE "" CACHE STRING "Sanitizer build: address (ASan+UBSan), thread (TSan), or empty")
set_property(CACHE TARN6_SANITIZE PROPERTY STRINGS "" address thread)
option(TARN6_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(TARN6_SANITIZE STREQUAL "address")
    set(TARN6_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(TARN6_SANITIZE STREQUAL "thread")
    set(TARN6_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT TARN6_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TARN6_SANITIZE must be address, thread or empty, not '${TARN6_SANITIZE}'")
endif()

if(TARN6_SANITIZER_FLAGS)
    add_compile_options(${TARN6_SANITIZER_FLAGS} -fno-omit-frame-pointer -g)
    add_link_options(${TARN6_SANITIZER_FLAGS})
endif()

if(TARN6_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TARN6_FUZZ needs clang (libFuzzer)")
    endif()
    # Coverage feedback everywhere; only the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Two findings inside JUCE itself that UBSan would stop every run on, each
# turned off for the one JUCE module it is in (our code keeps every check):
# - the FLAC reader left-shifts negative samples: defined since C++20 and what
#   every compiler does, undefined on paper in C++17;
# - AudioChannelSet turns a WAV file's channel mask into its channel enum
#   without checking the bit is one it names (a damaged header).
# Call after every target that compiles JUCE modules exists.
function(tarn6_sanitizer_source_exceptions)
    if(NOT TARN6_SANITIZE STREQUAL "address")
        return()
    endif()
    set(dirs "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/source")
    if(TARGET tarn6_host)
        list(APPEND dirs "${PROJECT_SOURCE_DIR}/tests/host")
    endif()
    set_source_files_properties("${TARN6_JUCE_DIR}/modules/juce_audio_formats/juce_audio_formats.cpp"
        DIRECTORY ${dirs} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-base")
    set_source_files_properties("${TARN6_JUCE_DIR}/modules/juce_audio_basics/juce_audio_basics.cpp"
        DIRECTORY ${dirs} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=enum")
endfunction()
