/*
 * Turns a JSON text into DeviceConfig values by walking the juce::var tree with JsonReader. At
 * each level, object rejects anything that is not an object and any key it does not know. The
 * field readers then write only the keys that are present, so absent keys keep their defaults,
 * while list replaces a whole vector. A failure records a dotted path such as
 * devices[1].interfaces[0].endpoints[2].type, and the && chains stop at the first false.
 * parseDeviceJson hands back devices only when the reader's error is still empty.
 */
#include "DeviceJson.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <limits>

namespace usbsim
{

namespace
{
// Walks the parsed tree; the first problem ends the walk and names its path.
std::string join (const std::string& path, const char* key)
{
    // The top-level list starts from an empty path, so its entries read devices[0] and not
    // .devices[0].
    return path.empty() ? std::string (key) : path + "." + key;
}

class JsonReader
{
public:
    // Holds the message from the most recent fail call; empty means every check so far has passed.
    std::string error;

    // Always returns false, so callers can write return fail (...) or put it after || in a chain.
    bool fail (const std::string& path, const std::string& problem)
    {
        error = path + ": " + problem;
        return false;
    }

    bool object (const juce::var& value, const std::string& path, std::initializer_list<const char*> keys)
    {
        auto* dynamic = value.getDynamicObject();

        if (dynamic == nullptr || value.isArray())
            return fail (path, "expected an object");

        // Each property must match one of the allowed keys exactly, so a misspelt key such as
        // "vendorId" fails instead of being ignored.
        for (const auto& property : dynamic->getProperties())
        {
            bool known = false;

            for (const auto* key : keys)
                known = known || property.name.toString() == key;

            if (! known)
                return fail (path, "unknown key \"" + property.name.toString().toStdString() + "\"");
        }

        return true;
    }

    const juce::Array<juce::var>* array (const juce::var& value, const std::string& path)
    {
        if (! value.isArray())
        {
            fail (path, "expected an array");
            return nullptr;
        }

        return value.getArray();
    }

    // Integers may be written as numbers or as strings ("0x1209" or "4617").
    template <typename T>
    bool integer (const juce::var& parent, const char* key, const std::string& path, T& field)
    {
        // An absent key leaves the field at its default and counts as success.
        if (! parent.hasProperty (key))
            return true;

        const auto& value = parent[key];
        const auto where = join (path, key);
        const auto max = (juce::int64) std::numeric_limits<T>::max();
        const auto min = (juce::int64) std::numeric_limits<T>::min();
        juce::int64 number = 0;

        // A JSON number with a fraction is neither int nor int64, so 1.5 is refused below and
        // never truncated.
        if (value.isInt() || value.isInt64())
        {
            number = (juce::int64) value;
        }
        else if (value.isString())
        {
            const auto text = value.toString().trim();
            const bool hex = text.startsWithIgnoreCase ("0x");
            // For decimal text only leading minus signs are stripped for the digit check; the full
            // text, sign included, is what gets converted.
            const auto digits = hex ? text.substring (2) : text.trimCharactersAtStart ("-");

            // Refuses "0x" on its own, "12a", and any text of more than 16 digits, quoting the
            // text in the message.
            if (digits.isEmpty() || digits.length() > 16
                || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
                return fail (where, "expected an integer, got \"" + text.toStdString() + "\"");

            number = hex ? digits.getHexValue64() : text.getLargeIntValue();
        }
        else
        {
            return fail (where, "expected an integer");
        }

        // The bounds come from T, so 70000 for a uint16_t field fails with "expected an integer
        // from 0 to 65535, got 70000".
        if (number < min || number > max)
            return fail (where, "expected an integer from " + std::to_string (min) + " to " + std::to_string (max)
                                    + ", got " + std::to_string (number));

        field = (T) number;
        return true;
    }

    bool boolean (const juce::var& parent, const char* key, const std::string& path, bool& field)
    {
        if (! parent.hasProperty (key))
            return true;

        // Only JSON true and false are accepted; 0, 1 and "true" are refused.
        if (! parent[key].isBool())
            return fail (join (path, key), "expected true or false");

        field = (bool) parent[key];
        return true;
    }

    bool text (const juce::var& parent, const char* key, const std::string& path, std::string& field)
    {
        if (! parent.hasProperty (key))
            return true;

        if (! parent[key].isString())
            return fail (join (path, key), "expected a string");

        field = parent[key].toString().toStdString();
        return true;
    }

    // Code points above U+FFFF become surrogate pairs: U+1F600 gives 0xF600 after subtracting
    // 0x10000, which yields 0xD83D and then 0xDE00.
    static std::u16string utf16 (const juce::String& text)
    {
        std::u16string result;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (uint32_t) p.getAndAdvance();

            if (c >= 0x10000)
            {
                result.push_back ((char16_t) (0xD800 + ((c - 0x10000) >> 10)));
                result.push_back ((char16_t) (0xDC00 + ((c - 0x10000) & 0x3FF)));
            }
            else
            {
                result.push_back ((char16_t) c);
            }
        }

        return result;
    }

    bool strings (const juce::var& parent, const std::string& path, std::map<uint8_t, std::u16string>& field)
    {
        if (! parent.hasProperty ("strings"))
            return true;

        const auto where = path + ".strings";
        auto* dynamic = parent["strings"].getDynamicObject();

        if (dynamic == nullptr || parent["strings"].isArray())
            return fail (where, "expected an object of string index to text");

        // A strings object that is present replaces all default texts and does not merge with
        // them.
        field.clear();

        for (const auto& property : dynamic->getProperties())
        {
            const auto key = property.name.toString();
            const auto index = key.getIntValue();

            // The key must be all digits and from 1 to 255, so "0", "256", "+3" and "" are
            // refused; index 0 is the language list that controlIn builds itself.
            if (! key.containsOnly ("0123456789") || key.isEmpty() || index < 1 || index > 255)
                return fail (where, "string index \"" + key.toStdString() + "\" is not 1 to 255");

            if (! property.value.isString())
                return fail (where + "." + key.toStdString(), "expected a string");

            field[(uint8_t) index] = utf16 (property.value.toString());
        }

        return true;
    }

    bool endpoint (const juce::var& value, const std::string& path, EndpointConfig& e)
    {
        if (! object (value, path, { "address", "type", "maxPacketSize" }))
            return false;

        if (value.hasProperty ("type"))
        {
            const auto type = value["type"].toString();
            const char* names[] = { "control", "isochronous", "bulk", "interrupt" };
            bool found = false;

            // The position in names becomes the EndpointType value, so names must keep the enum's
            // order. A type that is not a string never matches and fails below.
            for (int i = 0; i < 4 && ! found; ++i)
                if (value["type"].isString() && type == names[i])
                {
                    e.type = (EndpointType) i;
                    found = true;
                }

            if (! found)
                return fail (path + ".type", "expected \"bulk\", \"interrupt\", \"isochronous\" or \"control\"");
        }

        // The type is checked before address and maxPacketSize, so a bad type is reported first.
        return integer (value, "address", path, e.address) && integer (value, "maxPacketSize", path, e.maxPacketSize);
    }

    bool interface (const juce::var& value, const std::string& path, InterfaceConfig& i)
    {
        if (! object (value, path, { "interfaceClass", "interfaceSubClass", "interfaceProtocol", "stringIndex",
                                     "endpoints", "windowsClassGuid" }))
            return false;

        if (! (integer (value, "interfaceClass", path, i.interfaceClass)
               && integer (value, "interfaceSubClass", path, i.interfaceSubClass)
               && integer (value, "interfaceProtocol", path, i.interfaceProtocol)
               && integer (value, "stringIndex", path, i.stringIndex)
               && text (value, "windowsClassGuid", path, i.windowsClassGuid)))
            return false;

        return list (value, "endpoints", path, i.endpoints, &JsonReader::endpoint);
    }

    bool range (const juce::var& value, const std::string& path, RangeConfig& r)
    {
        return object (value, path, { "startHigh", "endHigh", "kind", "name" })
            && integer (value, "startHigh", path, r.startHigh) && integer (value, "endHigh", path, r.endHigh)
            && integer (value, "kind", path, r.kind) && text (value, "name", path, r.name);
    }

    bool poll (const juce::var& value, const std::string& path, PollReply& p)
    {
        // dataWords -1 leaves the reply length to the status when the reply is built; any other
        // negative value is refused here.
        return object (value, path, { "status", "progress", "delayMs", "param", "message", "dataWords" })
            && integer (value, "status", path, p.status) && integer (value, "progress", path, p.progress)
            && integer (value, "delayMs", path, p.delayMs) && integer (value, "param", path, p.param)
            && text (value, "message", path, p.message) && integer (value, "dataWords", path, p.dataWords)
            && (p.dataWords >= -1 || fail (path + ".dataWords", "expected -1 or more"));
    }

    bool stateScripts (const juce::var& parent, const std::string& path, std::map<int, std::vector<PollReply>>& scripts)
    {
        if (! parent.hasProperty ("programStateScripts"))
            return true;

        const auto where = path + ".programStateScripts";
        const auto& value = parent["programStateScripts"];
        auto* dynamic = value.getDynamicObject();

        if (dynamic == nullptr || value.isArray())
            return fail (where, "expected an object of state number to script");

        for (const auto& property : dynamic->getProperties())
        {
            const auto key = property.name.toString();

            // Keys of at most five digits keep getIntValue well inside the int range.
            if (key.isEmpty() || ! key.containsOnly ("0123456789") || key.length() > 5)
                return fail (where, "state \"" + key.toStdString() + "\" is not a number");

            // list looks the key up again inside value, so entries are reported as
            // programStateScripts.<state>[i].
            if (! list (value, key.toRawUTF8(), where, scripts[key.getIntValue()], &JsonReader::poll))
                return false;
        }

        return true;
    }

    bool rpc (const juce::var& value, const std::string& path, RpcConfig& r)
    {
        return object (value, path, { "fragmentWordSize", "layout", "ranges", "probeDataWords", "finalizeScript",
                                      "verifyScript", "programStateScripts", "replyDelayMs" })
            && integer (value, "fragmentWordSize", path, r.fragmentWordSize)
            && integer (value, "layout", path, r.layout) && integer (value, "probeDataWords", path, r.probeDataWords)
            && integer (value, "replyDelayMs", path, r.replyDelayMs)
            && list (value, "ranges", path, r.ranges, &JsonReader::range)
            && list (value, "finalizeScript", path, r.finalizeScript, &JsonReader::poll)
            && list (value, "verifyScript", path, r.verifyScript, &JsonReader::poll)
            && stateScripts (value, path, r.programStateScripts);
    }

    bool faults (const juce::var& value, const std::string& path, FaultConfig& f)
    {
        return object (value, path, { "failRequestWriteAt", "failBlockWriteAt", "failFirstReadAt", "failSecondReadAt",
                                      "unplugAtTransaction", "unplugAtBlock", "shortReplyAt", "emptyReplyAt",
                                      "badSignatureAt", "wrongDataWordsAt", "longStReplies", "stReplyPadWords",
                                      "inPipeStalled", "deviceDescriptorLength", "stringsPastLengthByte" })
            && integer (value, "failRequestWriteAt", path, f.failRequestWriteAt)
            && integer (value, "failBlockWriteAt", path, f.failBlockWriteAt)
            && integer (value, "failFirstReadAt", path, f.failFirstReadAt)
            && integer (value, "failSecondReadAt", path, f.failSecondReadAt)
            && integer (value, "unplugAtTransaction", path, f.unplugAtTransaction)
            && integer (value, "unplugAtBlock", path, f.unplugAtBlock)
            && integer (value, "shortReplyAt", path, f.shortReplyAt)
            && integer (value, "emptyReplyAt", path, f.emptyReplyAt)
            && integer (value, "badSignatureAt", path, f.badSignatureAt)
            && integer (value, "wrongDataWordsAt", path, f.wrongDataWordsAt)
            && boolean (value, "longStReplies", path, f.longStReplies)
            && integer (value, "stReplyPadWords", path, f.stReplyPadWords)
            && boolean (value, "inPipeStalled", path, f.inPipeStalled)
            && integer (value, "deviceDescriptorLength", path, f.deviceDescriptorLength)
            && boolean (value, "stringsPastLengthByte", path, f.stringsPastLengthByte);
    }

    bool device (const juce::var& value, const std::string& path, DeviceConfig& d)
    {
        if (! (object (value, path, { "vendorID", "productID", "releaseNumber", "iManufacturer", "iProduct",
                                      "iSerialNumber", "strings", "interfaces", "attached", "rpc", "faults" })
               && integer (value, "vendorID", path, d.vendorID) && integer (value, "productID", path, d.productID)
               && integer (value, "releaseNumber", path, d.releaseNumber)
               && integer (value, "iManufacturer", path, d.iManufacturer)
               && integer (value, "iProduct", path, d.iProduct)
               && integer (value, "iSerialNumber", path, d.iSerialNumber)
               && strings (value, path, d.strings) && boolean (value, "attached", path, d.attached)
               && list (value, "interfaces", path, d.interfaces, &JsonReader::interface)))
            return false;

        // rpc and faults are merged into the existing defaults: only keys present in them change
        // fields.
        if (value.hasProperty ("rpc") && ! rpc (value["rpc"], path + ".rpc", d.rpc))
            return false;

        return ! value.hasProperty ("faults") || faults (value["faults"], path + ".faults", d.faults);
    }

    // A list replaces the default entries entirely.
    template <typename T>
    bool list (const juce::var& parent, const char* key, const std::string& path, std::vector<T>& field,
               bool (JsonReader::*read) (const juce::var&, const std::string&, T&))
    {
        if (! parent.hasProperty (key))
            return true;

        const auto where = join (path, key);
        const auto* items = array (parent[key], where);

        if (items == nullptr)
            return false;

        // Each entry starts from a value-initialised T, so fields missing from an item take the
        // type's defaults and not those of the entry it replaces.
        field.assign ((size_t) items->size(), T {});

        // An empty array is accepted and leaves the vector empty.
        for (int i = 0; i < items->size(); ++i)
            if (! (this->*read) (items->getReference (i), where + "[" + std::to_string (i) + "]", field[(size_t) i]))
                return false;

        return true;
    }
};
} // namespace

bool parseDeviceJson (const std::string& jsonText, std::vector<DeviceConfig>& devices, std::string& error)
{
    juce::var root;
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (jsonText.data(), (int) jsonText.size()), root);

    // Syntax errors come from JUCE's parser and end here, before any reader runs.
    if (parsed.failed())
    {
        error = "not valid JSON: " + parsed.getErrorMessage().toStdString();
        return false;
    }

    JsonReader reader;
    std::vector<DeviceConfig> result;

    // Fails for anything but an object whose only key is devices; the message goes into
    // reader.error.
    if (reader.object (root, "top level", { "devices" }))
    {
        if (! root.hasProperty ("devices"))
            reader.fail ("top level", "missing key \"devices\"");
        else
            reader.list (root, "devices", "", result, &JsonReader::device);
    }

    // Checking error instead of return values also catches the missing-key case, where fail is
    // called but its result is not returned.
    if (! reader.error.empty())
    {
        error = reader.error;
        return false;
    }

    // devices is assigned only on success, so a failed parse leaves the caller's vector as it was.
    devices = std::move (result);
    return true;
}

} // namespace usbsim
