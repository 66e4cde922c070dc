/*
 * On Linux, opens the bundle's shared object, runs its entry function and fetches its factory,
 * with the fields recording how far loading got so that the destructor undoes just those steps.
 */
#include "Vst3Module.h"

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace host
{
Vst3Module::Vst3Module(const juce::File& bundle)
{
#if JUCE_LINUX
    const auto so =
        bundle.getChildFile("Contents/x86_64-linux").getChildFile(bundle.getFileNameWithoutExtension() + ".so");
    handle = dlopen(so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return;
    using EntryFn = bool (*)(void*);
    if (auto entry = (EntryFn) dlsym(handle, "ModuleEntry"); entry == nullptr || !entry(handle))
        return;
    entered = true;
    using FactoryFn = Steinberg::IPluginFactory* (*) ();
    if (auto getFactory = (FactoryFn) dlsym(handle, "GetPluginFactory"))
        factory = getFactory();
#else
    juce::ignoreUnused(bundle);
#endif
}

Vst3Module::~Vst3Module()
{
#if JUCE_LINUX
    // The factory's code lives in the library, so it is released before the module exits and the
    // handle closes.
    if (factory != nullptr)
        factory->release();
    if (entered)
        if (auto exitFn = (bool (*)()) dlsym(handle, "ModuleExit"))
            exitFn();
    if (handle != nullptr)
        dlclose(handle);
#endif
}
} // namespace host
