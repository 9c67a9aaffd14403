// fuzz_seeds <folder>: writes the seed corpus of every fuzz target into <folder>/<target>/.

#include "Seeds.h"

#include <cstdio>

namespace kavra::fuzz
{
// If the folder cannot be created, the target is marked failed. Its seeds are still attempted
// afterwards.
SeedFolder::SeedFolder (const juce::File& root, const juce::String& target) : folder (root.getChildFile (target))
{
    failed = !folder.createDirectory();
}

// An existing file of the same name is replaced. written is raised even when the write fails, so
// count() gives the number of seeds tried, not the number stored.
void SeedFolder::add (const juce::String& name, const std::vector<uint8_t>& bytes)
{
    if (!folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size()))
        failed = true;
    ++written;
}
} // namespace kavra::fuzz

// Exits with 2 on wrong usage, with 1 if any target's seeds could not all be written, and with 0
// otherwise.
int main (int argc, char** argv)
{
    using namespace kavra::fuzz;

    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }

    // A relative folder is taken from the current working directory.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const struct
    {
        const char* target;
        void (*write) (SeedFolder&);
    } targets[] = {
        {"fuzz_qelzip", writePackageSeeds},           {"fuzz_memunzip", writeInflaterSeeds},
        {"fuzz_rpc_reply", writeReplySeeds},          {"fuzz_archive_resource", writeExecutableSeeds},
        {"fuzz_text_package", writeTextPackageSeeds},
    };

    int status = 0;
    // A failing target does not stop the loop, so the remaining targets are still written.
    for (const auto& t : targets)
    {
        SeedFolder seeds (root, t.target);
        t.write (seeds);
        std::printf ("%-22s %3d seeds\n", t.target, seeds.count());
        // ok() is also false for a target that added no seed at all.
        if (!seeds.ok())
        {
            std::fprintf (stderr, "fuzz_seeds: could not write the seeds of %s\n", t.target);
            status = 1;
        }
    }
    return status;
}
