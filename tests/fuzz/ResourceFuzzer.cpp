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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    if (const auto resource = tarn6::serveWebResource(text))
    {
        const juce::String mime = resource->mimeType;
        check(mime == "text/html" || mime == "application/javascript" || mime == "text/css" || mime == "image/png",
              "a served resource with an unexpected MIME type");
        check(!resource->data.empty(), "an empty resource was served");
    }

    const juce::String mime = tarn6::getMimeTypeForExtension(text);
    check(mime.isNotEmpty(), "no MIME type");
    return 0;
}
