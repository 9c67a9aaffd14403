/*
 * Writes the package files for the archive tests and builds simple packages: each write creates a
 * new juce::TemporaryFile with a ".kz" suffix and keeps it in files, so the file stays on disk as
 * long as the PackageFiles object, while packageOf names images "image0", "image1" and so on in
 * order.
 */
#include "PackageFiles.h"

namespace kavra::test
{

juce::File PackageFiles::write (const std::vector<uint8_t>& bytes, uint32_t prefix, const std::vector<uint8_t>& after)
{
    files.push_back (std::make_unique<juce::TemporaryFile> (".kz"));
    const auto file = files.back()->getFile();
    // prefix filler bytes of 0xEE come first: a prefix of 3 and 10 bytes gives a 13-byte file.
    std::vector<uint8_t> all (prefix, 0xEE);
    all.insert (all.end(), bytes.begin(), bytes.end());
    all.insert (all.end(), after.begin(), after.end());
    juce::FileOutputStream out (file);
    // Nothing is written for an empty vector, so data() is never handed over with a size of zero.
    if (!all.empty())
        out.write (all.data(), all.size());
    return file;
}

juce::File PackageFiles::write (const Built& built, uint32_t prefix)
{
    return write (built.bytes, prefix);
}

Package packageOf (uint16_t version, std::vector<std::vector<uint8_t>> contents)
{
    Package package;
    package.version = version;
    for (size_t i = 0; i < contents.size(); ++i)
    {
        Image image;
        image.name = "image" + std::to_string (i);
        image.content = std::move (contents[i]);
        package.images.push_back (std::move (image));
    }
    return package;
}

} // namespace kavra::test
