# Shared build settings for every Tarn6 target.

# Warnings for our own code.
add_library(tarn6_warnings INTERFACE)
target_compile_options(tarn6_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-Wall -Wextra>
    $<$<CXX_COMPILER_ID:MSVC>:/W4>)

# JUCE settings every target that compiles JUCE modules must agree on.
set(TARN6_JUCE_DEFINITIONS
    JUCE_USE_CURL=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TARN6_CODECS REQUIRED IMPORTED_TARGET flac vorbisfile vorbisenc vorbis ogg)

# FFT backend for juce::dsp::FFT. FFTW is linked statically so that a user's
# machine can never silently fall back to JUCE's slower built-in engine.
function(tarn6_use_fft_backend target use_fftw)
    if(use_fftw)
        find_library(TARN6_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
        find_path(TARN6_FFTW3_INCLUDE fftw3.h REQUIRED)
        target_compile_definitions(${target} PRIVATE JUCE_DSP_USE_STATIC_FFTW=1 TARN6_FFT_BACKEND_FFTW=1)
        target_include_directories(${target} PRIVATE "${TARN6_FFTW3_INCLUDE}")
        target_link_libraries(${target} PRIVATE "${TARN6_FFTW3F_STATIC}")
    else()
        target_compile_definitions(${target} PRIVATE TARN6_FFT_BACKEND_FFTW=0)
    endif()
endfunction()

# tarn6_add_juce_runtime(<name> FFTW <ON|OFF>)
# A static library holding the JUCE modules that the host-free programs
# (tests, the command-line tool, benchmarks) need. Its include paths and
# definitions are exported so that code linking it sees the same JUCE
# configuration it was compiled with; the module sources are compiled once.
function(tarn6_add_juce_runtime name)
    cmake_parse_arguments(ARG "" "FFTW" "" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE juce::juce_core juce::juce_audio_basics juce::juce_audio_formats juce::juce_dsp juce::juce_graphics
        PUBLIC PkgConfig::TARN6_CODECS)
    target_compile_definitions(${name} PUBLIC
        ${TARN6_JUCE_DEFINITIONS}
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
        $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
    tarn6_use_fft_backend(${name} ${ARG_FFTW})
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    if(UNIX AND NOT APPLE)
        # juce_graphics reads and writes PNG and JPEG through the system libraries.
        target_link_libraries(${name} PUBLIC pthread dl juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
endfunction()

tarn6_add_juce_runtime(tarn6_juce_runtime FFTW ${TARN6_USE_FFTW})
