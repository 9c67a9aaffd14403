// kzwrite OUTPUT.kz [DESCRIPTION.json]    the described package, or the sample without one
// kzwrite --output OUTPUT.kz --image FILE [options]...    see tools/KzDescription.h

#include "tools/KzDescription.h"

#include <iostream>

// Turns the command line into a package description and writes it. A first argument starting with
// "--" selects option parsing; otherwise one argument writes the built-in sample and two read a
// JSON description. Any other form prints usage and exits with 2, a parse or write failure prints
// the message and exits with 1, and success exits with 0.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto here = juce::File::getCurrentWorkingDirectory();
    kavra::kz::Description description;
    juce::File output;
    auto parsed = juce::Result::ok();

    if (!args.isEmpty() && args[0].startsWith ("--"))
    {
        parsed = kavra::kz::parseArguments (args, here, description, output);
    }
    else if (args.size() == 1 || args.size() == 2)
    {
        output = here.getChildFile (args[0]);
        if (args.size() == 1)
        {
            parsed = kavra::kz::parseDescription (kavra::kz::samplePackageJson(), {}, description);
        }
        else
        {
            // Output and description paths are taken from the working directory, but the
            // description's own parent folder is passed, so its file paths are resolved there.
            const auto source = here.getChildFile (args[1]);
            parsed = source.existsAsFile() ? kavra::kz::parseDescription (source.loadFileAsString(),
                                                                          source.getParentDirectory(), description)
                                           : juce::Result::fail ("cannot read " + source.getFullPathName());
        }
    }
    else
    {
        std::cerr << "usage: kzwrite OUTPUT.kz [DESCRIPTION.json]\n"
                     "       kzwrite --output OUTPUT.kz [--version V] --image FILE [--name N] [--title T]\n"
                     "               [--kind RANGEKIND] [--load ADDRESS] [--time SECONDS] [--compress [--level L] | "
                     "--store] ...\n"
                     "Without a description the sample package is written.\n";
        return 2;
    }

    if (parsed.failed())
    {
        std::cerr << "kzwrite: " << parsed.getErrorMessage() << "\n";
        return 1;
    }
    // Parsing must succeed before anything is written, so an invalid description never touches the
    // output file.
    if (const auto written = kavra::kz::writeDescribed (output, description); written.failed())
    {
        std::cerr << "kzwrite: " << written.getErrorMessage() << "\n";
        return 1;
    }
    return 0;
}
