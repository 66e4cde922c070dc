#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "editor/PageFolder.h"

#include <optional>
#include <vector>

namespace tarn6
{
// MIME type of a file extension (dot included, any case); unknown extensions,
// the empty one included, give "application/octet-stream".
const char* getMimeTypeForExtension(const juce::String& extension);

// Answers a web-view request for one of the page files compiled into the
// plug-in. The path may carry a query, a fragment and leading slashes; "/" and
// "" mean the page itself. Anything else yields no resource.
std::optional<juce::WebBrowserComponent::Resource> serveWebResource(const juce::String& path);

// The page's files compiled into the plug-in, as they go into its folder.
std::vector<PageFile> embeddedPageFiles();
} // namespace tarn6
