// Packages of every directory version with images of every kind, stored and compressed,
// some inside a larger file, and the damaged packages the writer knows how to make.

#include "Seeds.h"
#include "tools/KzWriterForTests.h"

namespace kavra::fuzz
{
namespace
{
using namespace kavra::kz;

std::vector<Image> imagesOfEveryKind (bool compressed)
{
    const std::pair<const char*, std::vector<uint8_t>> kinds[] = {
        {"firmware", firmware (FirmwareSetup (2048, 0x4B56, false, false, "1.02"))},
        {"firmware-encrypted", firmware (FirmwareSetup (256, 0x4B56, true))},
        {"firmware-second", firmware (FirmwareSetup (256, 0x1234))},
        {"firmware-legacy", firmware (FirmwareSetup (256, 0x4B56, false, true))},
        {"soundbank", soundBank (SoundBankSetup{})},
        {"soundbank-nand", soundBank ({512, 0x00100000, "2.0", "6020", 2, 5, 0x3F})},
        {"demo", demoBank (64)},
        {"legacy-sounds", legacySoundBank (400, 2)},
        {"styles", styleBank (512)},
        {"rhythms", rhythmBank (256)},
        {"legacy-demo-titles", legacyBank (LegacyBank::demoWithTitles, 256)},
        {"legacy-demo", legacyBank (LegacyBank::demo, 256)},
        {"legacy-styles", legacyBank (LegacyBank::style, 256)},
        {"data", binary (100)},
        {"empty", {}},
    };

    std::vector<Image> images;
    int level = 0;
    for (const auto& [name, content] : kinds)
        images.emplace_back (name, std::string ("Title of ") + name, content, compressed, level++ % 10, 1, 0x00100000);
    return images;
}

Package packageOf (uint16_t version, std::vector<Image> images)
{
    Package package;
    package.version = version;
    package.images = std::move (images);
    return package;
}

// The package behind a filler whose first byte is its own length: the target's
// second load, at base data[0] % size, then starts at the package.
std::vector<uint8_t> behindFiller (const std::vector<uint8_t>& bytes, uint8_t filler)
{
    std::vector<uint8_t> file (filler, 0xA5);
    file[0] = filler;
    file.insert (file.end(), bytes.begin(), bytes.end());
    return file;
}
} // namespace

std::vector<uint8_t> smallPackage()
{
    return build (packageOf (0x0200, {Image ("data", "Data", binary (16))})).bytes;
}

void writePackageSeeds (SeedFolder& seeds)
{
    const uint16_t versions[] = {0x0001, 0x0100, 0x0101, 0x01FF, 0x0200, 0x020F, 0x0210};
    for (const auto version : versions)
    {
        for (const bool compressed : {false, true})
        {
            const auto bytes = build (packageOf (version, imagesOfEveryKind (compressed))).bytes;
            seeds.add (juce::String::formatted ("v%04x-%s", version, compressed ? "compressed" : "stored"), bytes);
        }
        auto one = imagesOfEveryKind (true);
        one.resize (1);
        seeds.add (juce::String::formatted ("v%04x-one-image", version), build (packageOf (version, one)).bytes);
    }

    // The newest version places its directory itself: further in, and with entries
    // closer together than their size, so that they overlap.
    for (const auto& [offset, stride] : {std::pair<uint16_t, uint16_t>{20, 16}, {6, 13}, {6, 8}})
    {
        auto package = packageOf (0x0210, imagesOfEveryKind (true));
        package.images.resize (4);
        package.directoryOffset = offset;
        package.entryStride = stride;
        seeds.add (juce::String::formatted ("v0210-at-%u-stride-%u", offset, stride), build (package).bytes);
    }

    auto same = packageOf (0x0200, imagesOfEveryKind (false));
    same.images.resize (3);
    for (auto& image : same.images)
        image.name = "same";
    seeds.add ("v0200-one-name-thrice", build (same).bytes);

    const auto plain = build (packageOf (0x0200, imagesOfEveryKind (true))).bytes;
    seeds.add ("v0200-behind-16", behindFiller (plain, 16));
    seeds.add ("v0200-behind-200", behindFiller (plain, 200));

    for (const auto& [name, what] : damageNames())
    {
        auto package = packageOf (0x0200, imagesOfEveryKind (true));
        package.images.resize (2);
        auto built = build (package);
        damage (built, what);
        seeds.add (juce::String ("damaged-") + name, built.bytes);
    }
}
} // namespace kavra::fuzz
