// Executables for the PE resource search, laid out as the winstart tests lay them out.
// scripts/fuzz.sh adds a small exe from the mingw tool chain and the cross-built program.

#include "Seeds.h"
#include "tests/winstart/PeFixture.h"

namespace kavra::fuzz
{
namespace
{
// The fixture holds two RCDATA entries, each with one language 0 entry: first KAVRAUPDATER with
// the small text package, then the archive under `name` with the small package. The cases below
// reach the archive as rcData[1], so they rely on this order.
PeFixture withArchive (std::u16string name = u"ARCHIVE")
{
    PeFixture pe;
    pe.rcData = {{u"KAVRAUPDATER", {{0, smallTextPackage()}}}, {std::move (name), {{0, smallPackage()}}}};
    return pe;
}
} // namespace

void writeExecutableSeeds (SeedFolder& seeds)
{
    using Change = void (*) (PeFixture&);
    // Each case starts from a fresh withArchive() and applies its change. "archive" changes
    // nothing and is the baseline. The lambdas capture nothing, so they convert to the plain
    // function pointer type Change.
    const std::pair<const char*, Change> cases[] = {
        {"archive", [] (PeFixture&) {}},
        {"archive-lower-case", [] (PeFixture& pe) { pe = withArchive (u"archive"); }},
        {"archive-wide-characters", [] (PeFixture& pe) { pe = withArchive (u"AR\u0141CHIVE"); }},
        {"archive-only", [] (PeFixture& pe) { pe.rcData.erase (pe.rcData.begin()); }},
        {"two-languages",
         [] (PeFixture& pe) {
             // Adds a second language entry after language 0, holding two bytes in place of a
             // package.
             pe.rcData[1].languages.push_back ({0x409, {'K', 'v'}});
         }},
        {"no-languages", [] (PeFixture& pe) { pe.rcData[1].languages.clear(); }},
        {"language-is-directory", [] (PeFixture& pe) { pe.rcData[1].languageIsDirectory = true; }},
        {"rcdata-is-data", [] (PeFixture& pe) { pe.rcDataTypeIsData = true; }},
        {"rcdata-first", [] (PeFixture& pe) { pe.extraTypeBefore = 0; }},
        {"no-resource-section", [] (PeFixture& pe) { pe.withResourceSection = false; }},
        {"pe32-plus", [] (PeFixture& pe) { pe.magic = 0x20B; }},
        {"no-rcdata", [] (PeFixture& pe) { pe.rcData.clear(); }},
    };

    for (const auto& [name, change] : cases)
    {
        auto pe = withArchive();
        change (pe);
        // The seed file name is the case name with ".exe" added, for example "pe32-plus.exe".
        seeds.add (juce::String (name) + ".exe", pe.build());
    }
}
} // namespace kavra::fuzz
