// Serving the page from the resources compiled into the plug-in.
#include "editor/WebResources.h"

#include <gtest/gtest.h>

namespace
{
// A request path and the answer it must get. Rows that expect no resource leave both other fields
// null, and the test returns before it reads mimeType.
struct RequestCase
{
    const char* path;
    const char* servedFile; // nullptr: no resource
    const char* mimeType;
};

class ResourceProvider : public ::testing::TestWithParam<RequestCase>
{
};

// Finds the file in the source tree, whose path is built into the test, so the sources must still
// be there when it runs.
juce::File webuiFile(const char* name)
{
    return juce::File(TARN6_SOURCE_DIR).getChildFile("webui").getChildFile(name);
}

TEST_P(ResourceProvider, ServesTheRightFileWithItsMimeType)
{
    const auto& c = GetParam();
    const auto resource = tarn6::serveWebResource(c.path);
    if (c.servedFile == nullptr)
    {
        EXPECT_FALSE(resource.has_value()) << c.path;
        return;
    }
    ASSERT_TRUE(resource.has_value()) << c.path;
    EXPECT_EQ(resource->mimeType, c.mimeType);

    // The expected bytes come from disk, so a compiled-in copy that has fallen behind its source
    // fails too. The sizes are compared first, because memcmp reads the same number of bytes from
    // both.
    juce::MemoryBlock expected;
    ASSERT_TRUE(webuiFile(c.servedFile).loadFileAsData(expected));
    ASSERT_EQ(resource->data.size(), expected.getSize());
    EXPECT_EQ(std::memcmp(resource->data.data(), expected.getData(), expected.getSize()), 0);
}

// The path ends at the first ? or #, whichever comes first, so a bare "?" asks for the index page
// just as "/" does. Leading slashes may be missing or doubled, and letter case is ignored.
// Folders, a trailing slash and an underscore in place of the dot find nothing. Tests are named by
// index because the paths hold characters that a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResourceProvider,
    ::testing::Values(RequestCase { "/", "index.html", "text/html" }, RequestCase { "", "index.html", "text/html" },
                      RequestCase { "/?x=1", "index.html", "text/html" },
                      RequestCase { "/index.html", "index.html", "text/html" },
                      RequestCase { "index.html", "index.html", "text/html" },
                      RequestCase { "/app.js?v=2#top", "app.js", "application/javascript" },
                      RequestCase { "/app.js#top?v=2", "app.js", "application/javascript" },
                      RequestCase { "/APP.CSS", "app.css", "text/css" },
                      RequestCase { "//app.js", "app.js", "application/javascript" },
                      RequestCase { "/pellu_tarn6_idle.png", "pellu_tarn6_idle.png", "image/png" },
                      RequestCase { "/Pellu_Tarn6_Alert.PNG", "pellu_tarn6_alert.png", "image/png" },
                      RequestCase { "/assets/app.js", nullptr, nullptr },
                      RequestCase { "/favicon.ico", nullptr, nullptr }, RequestCase { "/../app.js", nullptr, nullptr },
                      RequestCase { "/app_js", nullptr, nullptr }, RequestCase { "/index_html", nullptr, nullptr },
                      RequestCase { "/app.js/", nullptr, nullptr }, RequestCase { "?", "index.html", "text/html" },
                      RequestCase { "#", "index.html", "text/html" }),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

struct MimeCase
{
    const char* extension;
    const char* mimeType;
};

class MimeTable : public ::testing::TestWithParam<MimeCase>
{
};

TEST_P(MimeTable, MapsLowerCasedExtensions)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(tarn6::getMimeTypeForExtension(GetParam().extension), GetParam().mimeType);
}

// The dot is part of the extension, so "html" without it gets the general
// application/octet-stream, as do the empty string and extensions the table does not know.
// Matching ignores case but takes the whole extension: .JPG is known, .jpeg is not.
INSTANTIATE_TEST_SUITE_P(
    Extensions, MimeTable,
    ::testing::Values(MimeCase { ".html", "text/html" }, MimeCase { ".HTM", "text/html" },
                      MimeCase { ".css", "text/css" }, MimeCase { ".js", "application/javascript" },
                      MimeCase { ".mjs", "application/javascript" }, MimeCase { ".json", "application/json" },
                      MimeCase { ".svg", "image/svg+xml" }, MimeCase { ".png", "image/png" },
                      MimeCase { ".JPG", "image/jpeg" }, MimeCase { ".woff2", "font/woff2" },
                      MimeCase { ".jpeg", "application/octet-stream" }, MimeCase { ".txt", "application/octet-stream" },
                      MimeCase { "html", "application/octet-stream" }, MimeCase { "", "application/octet-stream" }),
    [](const auto& info) { return "Case" + std::to_string(info.index); });
} // namespace
