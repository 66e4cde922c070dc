// Arbitrary request paths handed to the page's resource provider, as a web
// engine or a hostile page could send them. Only the five page files may ever
// be served, each with its own MIME type.
#include "editor/WebResources.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "resource fuzzer: %s\n", what);
        std::abort();
    }
}

void checkRequest(const juce::String& path)
{
    if (const auto resource = tarn6::serveWebResource(path))
    {
        const juce::String mime = resource->mimeType;
        check(mime == "text/html" || mime == "application/javascript" || mime == "text/css" || mime == "image/png",
              "a served resource with an unexpected MIME type");
        check(!resource->data.empty(), "an empty resource was served");
    }
    check(juce::String(tarn6::getMimeTypeForExtension(path)).isNotEmpty(), "no MIME type");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Each byte as one character. (Not the bytes as UTF-8: JUCE's decoding
    // reads past the end of broken sequences, even of some its own validity
    // check passes, and web engines only hand over valid, percent-encoded paths.)
    juce::String path;
    for (std::size_t i = 0; i < size; ++i)
        path += static_cast<juce::juce_wchar>(data[i]);
    checkRequest(path);
    return 0;
}
