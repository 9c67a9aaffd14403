/*
 * Turns a package description into a built package file. parseDescription reads a JSON object and
 * parseArguments reads a command line; both fill a Description with package fields, a prefix and
 * images, and JSON can also list damages. Image contents come from the ImageContents builders or
 * from files under the given folder. writeDescribed then builds the package, applies the damages
 * in order and writes it with the prefix. A Reader wraps one JSON object and keeps only its first
 * error, so callers can read many fields and check once.
 */
#include "tools/KzDescription.h"

#include "tools/ImageContents.h"

#include <algorithm>
#include <limits>

namespace kavra::kz
{
namespace
{
class Reader
{
public:
    explicit Reader (const juce::var& object) : value (object) {}

    bool has (const char* key) const { return value.hasProperty (key); }

    // Absent keys keep the fallback; a number may be a JSON number or a "0x..." text.
    template <typename T> T number (const char* key, T fallback)
    {
        if (!has (key))
            return fallback;
        const auto& v = value[key];
        juce::int64 n = 0;
        // JSON numbers are converted through int64, so a double loses its fraction.
        if (v.isInt() || v.isInt64() || v.isDouble())
            n = (juce::int64)v;
        else if (v.isString() && v.toString().trim().startsWithIgnoreCase ("0x"))
            n = v.toString().trim().substring (2).getHexValue64();
        else if (v.isString() && v.toString().trim().containsOnly ("0123456789"))
            n = v.toString().getLargeIntValue();
        else
            fail (key, "is not a number");
        // Negatives are ruled out first and the bound is then compared in uint64, so 300 for a
        // uint8_t fails as "is out of range".
        if (n < 0 || (uint64_t)n > (uint64_t)std::numeric_limits<T>::max())
            fail (key, "is out of range");
        return (T)n;
    }

    std::string text (const char* key, const std::string& fallback = {})
    {
        if (!has (key))
            return fallback;
        if (!value[key].isString())
            fail (key, "is not a text");
        // Each character becomes one byte, so names may hold Latin-1 characters.
        std::string bytes;
        // Characters above 0xFF keep only their low byte.
        for (auto c : value[key].toString())
            bytes.push_back ((char)(uint8_t)c);
        return bytes;
    }

    bool flag (const char* key, bool fallback)
    {
        if (!has (key))
            return fallback;
        if (!value[key].isBool())
            fail (key, "is not true or false");
        return (bool)value[key];
    }

    void fail (const char* key, const char* what)
    {
        // Only the first failure is kept, for example "\"size\" is out of range"; later failing
        // reads cannot replace it.
        if (error.isEmpty())
            error = juce::String ("\"") + key + "\" " + what;
    }

    const juce::var value;
    juce::String error;
};

std::vector<uint8_t> content (Reader& r, const juce::String& kind, const juce::File& folder)
{
    // The seed is read for every kind, including "file".
    const auto seed = r.number<uint32_t> ("seed", 1);
    if (kind == "file")
    {
        juce::MemoryBlock data;
        // The path is resolved under folder; a failed read leaves data empty, so an empty image is
        // returned together with the error.
        if (!folder.getChildFile (r.text ("path")).loadFileAsData (data))
            r.fail ("path", "cannot be read");
        const auto* bytes = static_cast<const uint8_t*> (data.getData());
        return std::vector<uint8_t> (bytes, bytes + data.getSize());
    }

    // Each kind below raises a size under its minimum so its marks fit, while binary and firmware
    // take the size as given.
    const auto size = r.number<uint32_t> ("size", 1024);
    if (kind == "binary")
        return binary (size, seed);
    if (kind == "firmware")
    {
        FirmwareSetup setup;
        setup.size = size;
        setup.signature = r.number<uint16_t> ("signature", setup.signature);
        setup.encrypted = r.flag ("encrypted", false);
        setup.legacy = r.flag ("legacy", false);
        setup.version = r.text ("version");
        return firmware (setup, seed);
    }
    if (kind == "soundbank")
    {
        SoundBankSetup setup;
        setup.size = std::max<uint32_t> (size, 464);
        setup.address = r.number<uint32_t> ("address", setup.address);
        setup.version = r.text ("version", setup.version);
        setup.format = r.text ("format", setup.format);
        setup.major = r.number<uint8_t> ("major", setup.major);
        setup.minor = r.number<uint8_t> ("minor", setup.minor);
        setup.flags = r.number<uint16_t> ("flags", setup.flags);
        return soundBank (setup, seed);
    }
    if (kind == "demobank")
    {
        const auto variant = r.text ("variant", "4");
        // An empty variant falls back to '4', and only the first character of the variant is used.
        return demoBank (std::max<uint32_t> (size, 48), variant.empty() ? '4' : variant[0],
                         r.number<uint32_t> ("address", 0x00200000), seed);
    }
    if (kind == "legacy-soundbank")
        return legacySoundBank (std::max<uint32_t> (size, 380), r.number<int> ("slot", 0),
                                r.number<uint16_t> ("addressHigh", 0x0030), seed);
    if (kind == "stylebank")
    {
        const auto styD = r.number<uint32_t> ("styD", 100);
        // 2 * styD + 4 bytes keep "StyD" at word styD inside the image; the default of 100 needs
        // 204 bytes, which is less than the default size of 1024.
        return styleBank (std::max<uint32_t> (size, 2 * styD + 4), styD, seed);
    }
    if (kind == "rhythmbank")
    {
        const auto index = r.number<uint16_t> ("index", 8);
        const auto half = r.number<uint16_t> ("half", 4);
        // The 0x4E24 mark sits at word index + 2 * half + 1, so the image needs index + 2 * half +
        // 2 words: 36 bytes for the defaults 8 and 4.
        return rhythmBank (std::max<uint32_t> (size, 2u * (index + 2u * half + 2u)), index, half, seed);
    }

    // The three older layouts share one reading path and differ only in the LegacyBank value
    // passed on.
    const std::pair<const char*, LegacyBank> legacyKinds[] = {
        {"legacy-demobank-titles", LegacyBank::demoWithTitles},
        {"legacy-demobank", LegacyBank::demo},
        {"legacy-stylebank", LegacyBank::style},
    };
    for (auto& [name, legacy] : legacyKinds)
    {
        if (kind == name)
        {
            const auto tableWords = r.number<uint16_t> ("tableWords", 10);
            const auto span = r.number<uint32_t> ("span", 16);
            // 8 * tableWords + 32 bytes cover the table and the marks past a = 2 * tableWords + 1;
            // with 10 table words that is 112 bytes.
            return legacyBank (legacy, std::max<uint32_t> (size, 8u * tableWords + 32u),
                               r.number<uint32_t> ("address", 0x00400000), tableWords, span, seed);
        }
    }

    // An unknown kind yields empty content, and the caller reports the error.
    r.fail ("kind", "is not a known kind of image");
    return {};
}
} // namespace

juce::Result parseDescription (const juce::String& json, const juce::File& folder, Description& description)
{
    juce::var root;
    // JSON syntax errors are returned as the parser's own result.
    if (auto parsed = juce::JSON::parse (json, root); parsed.failed())
        return parsed;
    if (root.getDynamicObject() == nullptr)
        return juce::Result::fail ("the description is not a JSON object");

    Reader top (root);
    // The description is reset only once the JSON is known to be an object, so earlier failures
    // leave it untouched and later ones leave it partly filled.
    description = {};
    auto& package = description.package;
    package.version = top.number<uint16_t> ("version", package.version);
    package.directoryOffset = top.number<uint16_t> ("directoryOffset", 0);
    package.entryStride = top.number<uint16_t> ("entryStride", 0);
    // At this level "version" is the package's number, while inside an image it is the version
    // text a builder writes.
    description.prefix = top.number<uint32_t> ("prefix", 0);
    if (top.error.isNotEmpty())
        return juce::Result::fail (top.error);

    // A missing or non-array "damage" means no damages; otherwise every name must be known, and
    // the damages keep their listed order.
    if (auto* damages = root["damage"].getArray())
    {
        for (auto& name : *damages)
        {
            Damage what;
            if (!damageFromName (name.toString(), what))
                return juce::Result::fail ("unknown damage \"" + name.toString() + "\"");
            description.damages.push_back (what);
        }
    }

    auto* images = root["images"].getArray();
    if (images == nullptr || images->isEmpty())
        return juce::Result::fail ("\"images\" must list at least one image");

    for (int i = 0; i < images->size(); ++i)
    {
        // Each image gets its own Reader, so its first error is reported with its index, as in
        // "image 2: \"size\" is out of range".
        Reader r ((*images)[i]);
        Image image;
        image.name = r.text ("name");
        // title is only set when given; otherwise Image's own default stays.
        if (r.has ("title"))
            image.title = r.text ("title");
        // kind defaults to binary, and the content is built even after an earlier field failed,
        // because errors are checked only once every field has been read.
        image.content = content (r, r.text ("kind", "binary"), folder);
        image.compressed = r.flag ("compressed", false);
        image.level = r.number<int> ("level", 6);
        image.rangeKind = r.number<uint16_t> ("rangeKind", 0);
        image.loadAddress = r.number<uint32_t> ("loadAddress", 0);
        image.timestamp = r.number<uint32_t> ("timestamp", 0);
        if (r.error.isNotEmpty())
            return juce::Result::fail ("image " + juce::String (i) + ": " + r.error);
        package.images.push_back (std::move (image));
    }
    return juce::Result::ok();
}

juce::Result parseArguments (const juce::StringArray& args, const juce::File& folder, Description& description,
                             juce::File& output)
{
    // Both outputs are reset first, so a failed parse leaves a partly filled description.
    description = {};
    output = juce::File();
    auto& images = description.package.images;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& option = args[i];
        // These two options take no value and apply to the last image given so far.
        if (option == "--compress" || option == "--store")
        {
            if (images.empty())
                return juce::Result::fail (option + " comes before any --image");
            images.back().compressed = option == "--compress";
            continue;
        }

        // Every other option consumes the next argument as its value, even when that argument
        // looks like an option.
        if (i + 1 >= args.size())
            return juce::Result::fail (option + " needs a value");
        const auto value = args[++i];
        // Accepts "0x" followed by at least one hex digit, or plain decimal digits, and then
        // requires n to be at most max; signs and empty text are refused.
        const auto number = [&value] (uint64_t max, uint64_t& n)
        {
            const auto text = value.trim();
            if (text.startsWithIgnoreCase ("0x") && text.length() > 2 &&
                text.substring (2).containsOnly ("0123456789abcdefABCDEF"))
                n = (uint64_t)text.substring (2).getHexValue64();
            else if (text.isNotEmpty() && text.containsOnly ("0123456789"))
                n = (uint64_t)text.getLargeIntValue();
            else
                return false;
            return n <= max;
        };

        uint64_t n = 0;
        if (option == "--output")
        {
            output = folder.getChildFile (value);
            continue;
        }
        // The image is named after its file, and later per-image options apply to it until the
        // next --image.
        if (option == "--image")
        {
            juce::MemoryBlock data;
            const auto file = folder.getChildFile (value);
            if (!file.loadFileAsData (data))
                return juce::Result::fail ("cannot read " + file.getFullPathName());
            Image image;
            image.name = file.getFileName().toStdString();
            const auto* bytes = static_cast<const uint8_t*> (data.getData());
            image.content.assign (bytes, bytes + data.getSize());
            images.push_back (std::move (image));
            continue;
        }

        // Package-wide options may come before any image; every other option needs one.
        const bool global = option == "--version" || option == "--directory-offset" || option == "--entry-stride" ||
                            option == "--prefix";
        if (!global && images.empty())
            return juce::Result::fail (option + " comes before any --image");

        if (option == "--name" || option == "--title")
        {
            std::string bytes;
            for (auto c : value)
                bytes.push_back ((char)(uint8_t)c);
            if (option == "--name")
                images.back().name = bytes;
            else
                images.back().title = bytes;
            continue;
        }

        // The largest value each numeric option accepts: "--level 12" fails with "--level takes a
        // number up to 9, not 12".
        const std::pair<const char*, uint64_t> limits[] = {
            {"--version", 0xFFFF}, {"--directory-offset", 0xFFFF}, {"--entry-stride", 0xFFFF}, {"--prefix", 0xFFFFFFFF},
            {"--kind", 0xFFFF},    {"--load", 0xFFFFFFFF},         {"--time", 0xFFFFFFFF},     {"--level", 9},
        };
        const auto limit =
            std::find_if (std::begin (limits), std::end (limits), [&] (auto& l) { return option == l.first; });
        if (limit == std::end (limits))
            return juce::Result::fail ("unknown option " + option);
        if (!number (limit->second, n))
            return juce::Result::fail (option + " takes a number up to " + juce::String (limit->second) + ", not " +
                                       value);

        if (option == "--version")
            description.package.version = (uint16_t)n;
        else if (option == "--directory-offset")
            description.package.directoryOffset = (uint16_t)n;
        else if (option == "--entry-stride")
            description.package.entryStride = (uint16_t)n;
        else if (option == "--prefix")
            description.prefix = (uint32_t)n;
        else if (option == "--kind")
            images.back().rangeKind = (uint16_t)n;
        else if (option == "--load")
            images.back().loadAddress = (uint32_t)n;
        else if (option == "--time")
            images.back().timestamp = (uint32_t)n;
        else
            images.back().level = (int)n;
    }

    // Output is checked before images, so an empty command line reports the missing --output
    // first.
    if (output == juce::File())
        return juce::Result::fail ("--output is missing");
    if (images.empty())
        return juce::Result::fail ("no --image given");
    return juce::Result::ok();
}

juce::Result writeDescribed (const juce::File& file, const Description& description)
{
    // Damages are applied to the built package, only after a successful build, in their listed
    // order.
    auto built = build (description.package);
    if (built.error.isNotEmpty())
        return juce::Result::fail (built.error);
    for (auto what : description.damages)
        damage (built, what);
    if (!writePackage (file, built, description.prefix))
        return juce::Result::fail ("cannot write " + file.getFullPathName());
    return juce::Result::ok();
}

const char* samplePackageJson()
{
    // Mixes hex text and plain numbers, both accepted by Reader::number. No image has kind "file",
    // so the sample needs no folder.
    return R"({
  "version": "0x0200",
  "images": [
    { "name": "firmware.bin", "title": "Main Firmware", "kind": "firmware", "size": 65536,
      "version": "1.02", "compressed": true, "rangeKind": 1, "loadAddress": "0x000000",
      "timestamp": 1700000000 },
    { "name": "sounds.bnk", "title": "Piano Sounds", "kind": "soundbank", "size": 49152,
      "address": "0x100000", "flags": "0x21", "rangeKind": 16, "loadAddress": "0x100000",
      "timestamp": 1700000100 },
    { "name": "demo.bnk", "title": "Demo Songs", "kind": "demobank", "size": 16384,
      "address": "0x200000", "compressed": true, "rangeKind": 6, "loadAddress": "0x200000",
      "timestamp": 1700000200 },
    { "name": "styles.bnk", "title": "Styles", "kind": "stylebank", "size": 24576,
      "rangeKind": 4, "loadAddress": "0x300000", "timestamp": 1700000300 },
    { "name": "rhythms.bnk", "kind": "rhythmbank", "size": 8192, "compressed": true,
      "rangeKind": 8, "loadAddress": "0x400000", "timestamp": 1700000400 }
  ]
})";
}

bool writeSamplePackage (const juce::File& file)
{
    Description description;
    // An empty folder is enough because the sample reads no file, and nothing is written when
    // parsing fails.
    return parseDescription (samplePackageJson(), {}, description).wasOk() && writeDescribed (file, description);
}

} // namespace kavra::kz
