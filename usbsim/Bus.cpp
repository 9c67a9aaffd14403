/*
 * Keeps one process-wide list of simulated devices behind a mutex: add builds a Device from a
 * config and appends it, devices hands out a copy of the list, and clear empties it. loadJson
 * parses the whole description before adding anything, so a text with any error adds no device.
 * loadFromEnvironment does its work on the first call only and keeps the outcome, so every later
 * call returns the same result and error text.
 */
#include "SimDevice.h"
#include "DeviceJson.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace usbsim
{

Bus& Bus::instance()
{
    static Bus bus;
    return bus;
}

std::shared_ptr<Device> Bus::add (DeviceConfig config)
{
    auto device = std::make_shared<Device> (std::move (config));
    std::lock_guard<std::mutex> guard (lock);
    attached.push_back (device);
    return device;
}

void Bus::clear()
{
    std::lock_guard<std::mutex> guard (lock);
    attached.clear();
}

std::vector<std::shared_ptr<Device>> Bus::devices() const
{
    std::lock_guard<std::mutex> guard (lock);
    // The copy lets callers iterate while others add or clear, and its shared pointers keep
    // cleared devices alive for as long as the caller holds them.
    return attached;
}

bool Bus::loadJson (const std::string& jsonText, std::string& error)
{
    std::vector<DeviceConfig> configs;

    if (! parseDeviceJson (jsonText, configs, error))
        return false;

    for (auto& config : configs)
        add (std::move (config));

    return true;
}

bool Bus::loadFromEnvironment (std::string& error)
{
    static std::mutex onceLock;
    static bool done = false;
    static bool result = true;
    static std::string firstError;

    std::lock_guard<std::mutex> guard (onceLock);

    if (! done)
    {
        done = true;
        const char* name = std::getenv ("KAVRA_SIM_DEVICES");

        // An unset or empty variable loads nothing and counts as success.
        if (name != nullptr && *name != 0)
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (name));
            juce::MemoryBlock bytes;

            if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
            {
                result = false;
                firstError = std::string (name) + ": cannot read the file";
            }
            else if (! instance().loadJson (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), firstError))
            {
                result = false;
                firstError = std::string (name) + ": " + firstError;
            }
        }
    }

    if (! result)
        error = firstError;

    return result;
}

} // namespace usbsim
