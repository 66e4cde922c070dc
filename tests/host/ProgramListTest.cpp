// The unit and program-list answers a VST3 conformance validator reads: the
// component and its edit controller are created from the factory, connected
// to each other and asked through IUnitInfo, as a host does.
#include "HostFixture.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#if JUCE_LINUX
namespace
{
using namespace Steinberg;

// Reads up to the first zero unit, so a zero-initialised array that the plug-in left untouched
// comes back as an empty string.
juce::String fromString128(const Vst::String128 text)
{
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)));
}

// A successful query hands over a reference, so the caller must release a non-null result. The iid
// has to be that of Interface, because the void pointer is cast without a further check.
template <typename Interface>
Interface* queryOrNull(FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(result);
}

// A component and its controller, initialised and connected, released in
// the reverse order.
struct ConnectedPlugin
{
    // Stops at the first step that fails and leaves the later pointers null. The destructor copes
    // with any such partial state, and the test asserts on the pointers it needs.
    explicit ConnectedPlugin(IPluginFactory& factory)
    {
        PClassInfo info {};
        if (factory.getClassInfo(0, &info) != kResultOk)
            return;
        void* object = nullptr;
        if (factory.createInstance(info.cid, Vst::IComponent::iid, &object) != kResultOk)
            return;
        component = static_cast<Vst::IComponent*>(object);
        component->initialize(nullptr);

        // The component itself names its controller's class, so only the component's place in the
        // factory, index 0, is assumed.
        TUID controllerId {};
        if (component->getControllerClassId(controllerId) != kResultOk)
            return;
        object = nullptr;
        if (factory.createInstance(controllerId, Vst::IEditController::iid, &object) != kResultOk)
            return;
        controller = static_cast<Vst::IEditController*>(object);
        controller->initialize(nullptr);

        componentPoint = queryOrNull<Vst::IConnectionPoint>(component, Vst::IConnectionPoint::iid);
        controllerPoint = queryOrNull<Vst::IConnectionPoint>(controller, Vst::IConnectionPoint::iid);
        // Each side has to be told of the other, hence two calls. The destructor tests the same
        // condition, so it disconnects exactly when this ran.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
        }
    }

    ~ConnectedPlugin()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect(componentPoint);
            componentPoint->disconnect(controllerPoint);
        }
        // The connection points hold references of their own, gained from queryInterface, apart
        // from those on the component and controller.
        for (auto* point : { controllerPoint, componentPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            // terminate() has to come before release(), which may destroy the object.
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Each non-null pointer owns one reference; null means the constructor did not get that far or
    // the interface is not offered.
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// Every listed program of every program list must have a name: the
// conformance validator fails a plug-in whose program has none.
void expectNamedPrograms(Vst::IUnitInfo& units, const char* side)
{
    // A failed ASSERT below returns from this helper only, so the caller still releases its
    // IUnitInfo. The trace tells which side failed.
    SCOPED_TRACE(side);
    ASSERT_GE(units.getUnitCount(), 1);
    Vst::UnitInfo root {};
    ASSERT_EQ(units.getUnitInfo(0, root), kResultTrue);
    EXPECT_EQ(root.id, Vst::kRootUnitId);

    ASSERT_EQ(units.getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ(units.getProgramListInfo(0, list), kResultTrue);
    EXPECT_EQ(root.programListId, list.id) << "the root unit refers to the program list";
    EXPECT_FALSE(fromString128(list.name).isEmpty());
    ASSERT_EQ(list.programCount, 1);

    // The name is asked for by the list's own id, not by its index.
    Vst::String128 name {};
    ASSERT_EQ(units.getProgramName(list.id, 0, name), kResultTrue);
    EXPECT_EQ(fromString128(name), "Default");
}

TEST(HostProgramList, ComponentAndControllerNameTheirOneProgram)
{
    host::Vst3Module module(host::bundle());
    ASSERT_NE(module.factory, nullptr);
    // Declared after the module so that it is destroyed first, while the module still exists.
    ConnectedPlugin plugin(*module.factory);
    ASSERT_NE(plugin.component, nullptr);
    ASSERT_NE(plugin.controller, nullptr);
    ASSERT_NE(plugin.controllerPoint, nullptr);

    auto* controllerUnits = queryOrNull<Vst::IUnitInfo>(plugin.controller, Vst::IUnitInfo::iid);
    ASSERT_NE(controllerUnits, nullptr);
    expectNamedPrograms(*controllerUnits, "edit controller");
    controllerUnits->release();

    // A component without IUnitInfo is accepted; one that offers it must give the same answers as
    // the controller.
    if (auto* componentUnits = queryOrNull<Vst::IUnitInfo>(plugin.component, Vst::IUnitInfo::iid))
    {
        expectNamedPrograms(*componentUnits, "component");
        componentUnits->release();
    }
}
} // namespace
#endif
