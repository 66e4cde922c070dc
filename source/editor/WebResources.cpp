/*
 * Gives out the page's files from the binary data compiled into the plug-in, one by one to web
 * view requests or all together for a folder on disk. Both ways walk the same table, so an entry
 * added there is both served and unpacked. A request is reduced to a bare file name, matched
 * without regard to case and answered with a copy of the bytes.
 */
#include "editor/WebResources.h"

#include "BinaryData.h"

#include <array>
#include <unordered_map>

namespace tarn6
{
namespace
{
struct EmbeddedFile
{
    const char* resourceName;
    const char* fileName;
};

// The page's files in the order requests are matched against them.
constexpr std::array<EmbeddedFile, 5> embeddedFiles { {
    { "index_html", "index.html" },
    { "app_js", "app.js" },
    { "app_css", "app.css" },
    { "pellu_tarn6_idle_png", "pellu_tarn6_idle.png" },
    { "pellu_tarn6_alert_png", "pellu_tarn6_alert.png" },
} };

// "/app.js?v=2#top" becomes "app.js", and "?v=2" alone gives the page; "//" is trimmed to an empty
// name, which matches no file.
juce::String requestedFileName(const juce::String& path)
{
    const auto name = path.upToFirstOccurrenceOf("?", false, false).upToFirstOccurrenceOf("#", false, false);
    if (name.isEmpty() || name == "/")
        return "index.html";
    return name.trimCharactersAtStart("/");
}
} // namespace

const char* getMimeTypeForExtension(const juce::String& extension)
{
    // Built once, on first use; thread-safe as a function-local static.
    static const std::unordered_map<juce::String, const char*> mimeTypes {
        { ".html", "text/html" },
        { ".htm", "text/html" },
        { ".css", "text/css" },
        { ".js", "application/javascript" },
        { ".mjs", "application/javascript" },
        { ".json", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".woff2", "font/woff2" },
    };

    // The keys are lower case, so the extension has to be lowered before the lookup.
    const auto found = mimeTypes.find(extension.toLowerCase());
    return found != mimeTypes.end() ? found->second : "application/octet-stream";
}

std::optional<juce::WebBrowserComponent::Resource> serveWebResource(const juce::String& path)
{
    const auto wanted = requestedFileName(path);

    for (const auto& file : embeddedFiles)
    {
        if (!wanted.equalsIgnoreCase(file.fileName))
            continue;

        int size = 0;
        const auto* data = BinaryData::getNamedResource(file.resourceName, size);
        if (data == nullptr || size < 0)
            continue;

        const auto* bytes = reinterpret_cast<const std::byte*>(data);
        // The type comes from the table's name, not from the request's spelling.
        const juce::String fileName(file.fileName);
        return juce::WebBrowserComponent::Resource {
            std::vector<std::byte>(bytes, bytes + size),
            getMimeTypeForExtension(fileName.fromLastOccurrenceOf(".", true, false)),
        };
    }
    return std::nullopt;
}

// The entries point into the compiled-in data without copying it. Their order follows the table,
// and unpackPageFiles hashes them in that order, so reordering the table also changes the folder's
// name.
std::vector<PageFile> embeddedPageFiles()
{
    std::vector<PageFile> files;
    for (const auto& file : embeddedFiles)
    {
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource(file.resourceName, size); data != nullptr && size >= 0)
            files.push_back({ file.fileName, data, static_cast<std::size_t>(size) });
    }
    return files;
}
} // namespace tarn6
