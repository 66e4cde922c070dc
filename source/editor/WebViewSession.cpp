/*
 * Builds one web view around the plug-in's page and switches it from one plug-in instance to
 * another. The constructor wires the page's calls to lambdas that look up the bound processor or
 * the attached editor at the moment of each call, so the same page can serve several instances in
 * turn. Parameters take another path: binding creates attachments that join the processor's
 * parameters to the session's relays, and polling those attachments carries changes made elsewhere
 * to the page. Binding and attaching are independent, so a session can have a processor without a
 * window.
 */
#include "editor/WebViewSession.h"

#include "editor/HalvexAudioProcessorEditor.h"
#include "editor/WebResources.h"
#include "processor/HalvexAudioProcessor.h"

#include <cmath>

namespace tarn6
{
namespace
{
// The lookup result is dereferenced unchecked, so an ID passed here must exist in the processor's
// layout.
juce::RangedAudioParameter& parameter(HalvexAudioProcessor& processor, const char* id)
{
    // The nine IDs are fixed and always exist in the layout.
    return *processor.apvts.getParameter(id);
}

juce::WebBrowserComponent::Options::WinWebView2 webView2Options()
{
    // WebView2 settings apply on Windows only; elsewhere JUCE ignores them.
    return juce::WebBrowserComponent::Options::WinWebView2 {}
        .withUserDataFolder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                                .getChildFile("PELLU")
                                .getChildFile("HalvexWebView2"))
        .withBackgroundColour(pageBackground);
}

// On Linux the web view's helper serves the page's files from their folder
// itself, so that loading the page never waits for the host's message
// thread. Without the folder, or with a JUCE that cannot, the resource
// provider serves them.
std::optional<juce::File> pageFolderToServe()
{
#if JUCE_LINUX && defined(JUCE_WEB_BROWSER_RESOURCE_FOLDER_AVAILABLE)
    return unpackPageFiles(pageCacheRoot(), embeddedPageFiles());
#else
    return std::nullopt;
#endif
}

// Starts the option chain; the folder is added only when there is one and this JUCE build can
// serve it.
juce::WebBrowserComponent::Options servedFrom(const std::optional<juce::File>& folder)
{
    juce::WebBrowserComponent::Options options;
#if JUCE_LINUX && defined(JUCE_WEB_BROWSER_RESOURCE_FOLDER_AVAILABLE)
    if (folder)
        return options.withResourceFolder(*folder);
#endif
    // Keeps builds that compile out the block above free of an unused-parameter warning.
    juce::ignoreUnused(folder);
    return options;
}

// A whole number the page sent (JSON numbers arrive as int, int64 or double).
std::optional<int> wholeNumber(const juce::var& value)
{
    // Booleans and strings are refused here rather than converted: "3" gives nothing, while 3 and
    // 3.0 both give 3.
    if (!value.isInt() && !value.isInt64() && !value.isDouble())
        return std::nullopt;
    const auto number = static_cast<double>(value);
    // NaN differs from its own floor and infinity exceeds the upper limit, so both are refused
    // along with 2.5 and -1. What remains lies in 0 to 1000000 and fits an int.
    if (number != std::floor(number) || number < 0 || number > 1.0e6)
        return std::nullopt;
    return static_cast<int>(number);
}

// "storeWearNoise" and "storeDecoration" (name, part, parts, base64): offered
// only where the page has a folder to keep its pictures in, so that elsewhere
// the page draws them as it always did.
juce::WebBrowserComponent::Options withPictureStore(juce::WebBrowserComponent::Options options, const char* function,
                                                    std::optional<PictureStore>& store)
{
    if (!store)
        return options;
    // The lambda keeps a reference to the caller's optional, not a copy, so that optional must
    // outlive the browser and stay filled; it is tested only once, above.
    return options.withNativeFunction(function, [&store](const juce::Array<juce::var>& args, auto completion) {
        const auto part = args.size() == 4 ? wholeNumber(args[1]) : std::nullopt;
        const auto parts = args.size() == 4 ? wholeNumber(args[2]) : std::nullopt;
        // A malformed call is still answered, with false, so the page isn't left waiting for a
        // reply.
        if (!part || !parts || !args[0].isString() || !args[3].isString())
            return completion(false);
        // The reply moves into the callback, so the page hears back when the store reports whether
        // it took the part.
        store->takePart(args[0].toString(), *part, *parts, args[3].toString(),
                        [completion = std::move(completion)](bool taken) { completion(taken); });
    });
}
} // namespace

// Members are built in the header's order, so the folder, the picture stores and the relays exist
// before the browser options refer to them.
WebViewSession::WebViewSession()
    : pageFolder(pageFolderToServe()),
      wearNoise(pageFolder ? std::optional<PictureStore>(std::in_place, *pageFolder, wearNoisePictures) : std::nullopt),
      decoration(pageFolder ? std::optional<PictureStore>(std::in_place, *pageFolder, decorationPictures)
                            : std::nullopt),
      webView(withPictureStore(withPictureStore(servedFrom(pageFolder), "storeWearNoise", wearNoise), "storeDecoration",
                               decoration)
                  .withBackend(juce::WebBrowserComponent::Options::Backend::webview2)
                  .withWinWebView2Options(webView2Options())
                  .withNativeIntegrationEnabled()
                  .withResourceProvider([](const juce::String& path) { return serveWebResource(path); })
                  .withOptionsFrom(thresholdDbRelay)
                  .withOptionsFrom(threshSubRelay)
                  .withOptionsFrom(threshMudRelay)
                  .withOptionsFrom(threshMidRelay)
                  .withOptionsFrom(threshPresRelay)
                  .withOptionsFrom(threshAirRelay)
                  .withOptionsFrom(widthToleranceRelay)
                  .withOptionsFrom(windowBarsRelay)
                  .withOptionsFrom(refModeRelay)
                  .withNativeFunction("setBaseline",
                                      [this](const juce::Array<juce::var>&, auto completion) {
                                          if (bound != nullptr)
                                              bound->requestBaseline();
                                          // True means only that an instance was there to receive
                                          // the request, not that a baseline has been taken.
                                          completion(bound != nullptr);
                                      })
                  .withNativeFunction("resetAlerts",
                                      [this](const juce::Array<juce::var>&, auto completion) {
                                          if (bound != nullptr)
                                              bound->resetAlerts();
                                          completion(bound != nullptr);
                                      })
                  .withNativeFunction("exportLog",
                                      [this](const juce::Array<juce::var>&, auto completion) {
                                          // The editor takes over the reply and with it the duty
                                          // to complete it; without an editor it is completed
                                          // here.
                                          if (attached != nullptr)
                                              attached->exportCorrectionLog(std::move(completion));
                                          else
                                              completion("cancelled");
                                      })
                  .withEventListener("pageReady", [this](const juce::var&) {
                      // The event is not kept: an editor attached after it arrived gets no call
                      // for it from here.
                      if (attached != nullptr)
                          attached->pageReady();
                  }))
{
    webView.goToURL(juce::WebBrowserComponent::getResourceProviderRoot());
}

// Each parameter is paired with the relay of the same ID. The relays belong to the session, so
// these attachments must not outlive it.
WebViewSession::Attachments::Attachments(HalvexAudioProcessor& processor, WebViewSession& session)
    : thresholdDb(parameter(processor, "thresholdDb"), session.thresholdDbRelay),
      threshSub(parameter(processor, "threshSub"), session.threshSubRelay),
      threshMud(parameter(processor, "threshMud"), session.threshMudRelay),
      threshMid(parameter(processor, "threshMid"), session.threshMidRelay),
      threshPres(parameter(processor, "threshPres"), session.threshPresRelay),
      threshAir(parameter(processor, "threshAir"), session.threshAirRelay),
      widthTolerance(parameter(processor, "widthTolerance"), session.widthToleranceRelay),
      windowBars(parameter(processor, "windowBars"), session.windowBarsRelay),
      refMode(parameter(processor, "refMode"), session.refModeRelay)
{
}

void WebViewSession::Attachments::poll()
{
    // The seven sliders share one attachment type and can be looped over; the two combo boxes have
    // another type and are polled separately.
    for (auto* slider : { &thresholdDb, &threshSub, &threshMud, &threshMid, &threshPres, &threshAir, &widthTolerance })
        slider->poll();
    windowBars.poll();
    refMode.poll();
}

void WebViewSession::bind(HalvexAudioProcessor& processor)
{
    // Binding the same instance again keeps its attachments as they are.
    if (bound == &processor)
        return;
    // The former instance's attachments go before the pointer changes, so they never exist
    // alongside a pointer to another processor.
    attachments.reset();
    bound = &processor;
    attachments.emplace(processor, *this);
}

void WebViewSession::unbind()
{
    // The attachments were made from the processor's parameters, so call this before that
    // processor is destroyed. The attached editor is left alone; detaching is a separate call.
    attachments.reset();
    bound = nullptr;
}

// Leaves the binding and the attachments in place, so a session can be bound first and reloaded
// afterwards, as the pool does.
void WebViewSession::reloadPage()
{
    webView.goToURL(juce::WebBrowserComponent::getResourceProviderRoot());
}

void WebViewSession::pollParameters()
{
    // Does nothing while no instance is bound, so a timer may call it at any point in the
    // session's life.
    if (attachments)
        attachments->poll();
}
} // namespace tarn6
