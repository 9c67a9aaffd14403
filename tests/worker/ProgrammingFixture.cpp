/*
 * Prepares worker tests over the recording bus. The image builders make device images and their
 * stored forms. open writes these into a temporary package file and the QelZip archive and then
 * builds a ProgramDialog, and runWorker drives the dialog's USB thread on one image until it
 * finishes. The bus callback installed by open snapshots the current file's progress row under
 * rowLock on the requesting thread, and rows copies that log under the same lock.
 */
#include "ProgrammingFixture.h"

#include "archive/ImageCompressor.h"
#include "tests/support/ModalBoxes.h"

#include <random>

namespace kavra::test
{

std::vector<uint8_t> image (size_t size, uint32_t seed)
{
    // Seeded, so a given size and seed always yield the same bytes; odd 64-byte blocks hold their
    // block number, e.g. bytes 64 to 127 are all 1.
    std::mt19937 random (seed);
    std::vector<uint8_t> bytes (size);

    // Runs of repeated bytes between random ones, so that compression has something to find.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (i / 64) % 2 == 0 ? (uint8_t) random() : (uint8_t) (i / 64);

    return bytes;
}

std::vector<uint8_t> compressedBlock (const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> deflated;
    EXPECT_TRUE (compressImage (bytes.data(), (uint32_t) bytes.size(), 9, deflated));

    // A 12-byte header of the tag, the image size and the whole block's size, each little-endian:
    // 100 bytes deflating to 40 give a 52-byte block whose third field is 52.
    std::vector<uint8_t> block { 'z', 'F', 'E', 'D' };
    const auto put32 = [&block] (uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back ((uint8_t) (value >> shift));
    };

    put32 ((uint32_t) bytes.size());
    put32 ((uint32_t) (12 + deflated.size()));
    block.insert (block.end(), deflated.begin(), deflated.end());
    return block;
}

ImageSetup storedImage (std::vector<uint8_t> bytes, uint32_t loadAddress)
{
    ImageSetup setup;
    setup.bytes = std::move (bytes);
    setup.loadAddress = loadAddress;
    return setup;
}

ImageSetup compressedImage (std::vector<uint8_t> bytes, uint32_t loadAddress)
{
    auto setup = storedImage (std::move (bytes), loadAddress);
    setup.compressed = true;
    return setup;
}

std::vector<uint8_t> padded (std::vector<uint8_t> bytes, size_t fragmentBytes)
{
    // 100 bytes with 64-byte fragments become 128, the last 28 being 0xFF; an empty vector stays
    // empty.
    bytes.resize ((bytes.size() + fragmentBytes - 1) / fragmentBytes * fragmentBytes, 0xFF);
    return bytes;
}

void ProgrammingFixture::SetUp()
{
    ensureGui();
    // The bus is a process-wide singleton, so each test starts with an empty log and a default
    // setup.
    bus.reset ({});
}

void ProgrammingFixture::TearDown()
{
    if (dialog != nullptr)
        dialog->usbThread.waitForThreadToExit (-1);

    pump (20);   // the last row redraws still refer to the dialog
    dialog.reset();
    // The callback captures this and must not outlive the fixture.
    bus.onRequest = nullptr;
}

void ProgrammingFixture::open (const std::vector<ImageSetup>& images, DeviceSetup setup, uint32_t base)
{
    // Must precede building the dialog, because the service reads the bus's setup when it creates
    // the programmer.
    bus.reset (std::move (setup));
    package = std::make_unique<juce::TemporaryFile> (".kz");

    juce::MemoryOutputStream content;
    content.writeRepeatedByte (0x5A, base);

    for (size_t i = 0; i < images.size(); ++i)
    {
        const auto& img = images[i];
        auto& slot = zip.getFileSlot ("image" + juce::String ((int) i));
        // A compressed image with a non-empty block stores that block as given instead of one made
        // from bytes.
        const auto stored = img.compressed ? (img.block.empty() ? compressedBlock (img.bytes) : img.block)
                                            : img.bytes;

        slot.title = slot.name;
        slot.packageFile = package->getFile();
        slot.archiveBase = base;
        // Offsets count from base: the first image starts at 0, and after a 100-byte stored first
        // image the second starts at 100.
        slot.dataOffset = (uint32_t) content.getDataSize() - base;
        // size is always the length the device receives; compressedSize stays zero for stored
        // images.
        slot.size = (uint32_t) img.bytes.size();
        slot.compressedSize = img.compressed ? (uint32_t) stored.size() : 0;
        slot.loadAddress = img.loadAddress;
        slot.rangeKind = img.rangeKind;
        content.write (stored.data(), stored.size());
    }

    ASSERT_TRUE (package->getFile().replaceWithData (content.getData(), content.getDataSize()));

    // While ProgramDialog's constructor runs, dialog is not yet assigned, so requests made then
    // are decided but log no row.
    bus.onRequest = [this] (const std::string& request)
    {
        if (dialog != nullptr)
            if (auto* file = dialog->usbThread.file)
            {
                std::lock_guard<std::mutex> guard (rowLock);
                rowLog.push_back ({ request, file->progressState, file->progressPercent });
            }

        return accept == nullptr || accept (request);
    };

    dialog = std::make_unique<ProgramDialog> (zip, properties);
    ASSERT_NE (dialog->selected, nullptr);
}

void ProgrammingFixture::runWorker (unsigned index)
{
    auto& thread = dialog->usbThread;
    thread.range = dialog->selected->programmer->getRange (zip.files[index].rangeIndex);
    thread.file = &zip.files[index];
    thread.fileIndex = index;
    dialog->currentFileIndex = index;
    // Counts earlier state 4 requests so that only one logged after this start ends the wait.
    const auto before = bus.requestsStartingWith ("state 4").size();
    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (waitForRequest ("state 4", before + 1));
    pump (10);
}

bool ProgrammingFixture::waitForRequest (const std::string& prefix, size_t count, int timeoutMs)
{
    return runUntil ([&] { return bus.requestsStartingWith (prefix).size() >= count; }, timeoutMs);
}

Outcome ProgrammingFixture::outcome() const
{
    Outcome result;
    // A hidden start button counts as success; error text is taken only from a visible comment
    // box.
    result.success = ! dialog->startButton->isVisible();

    if (! result.success && dialog->commentBox->isVisible())
        result.error = dialog->commentBox->getText();

    return result;
}

std::vector<std::string> ProgrammingFixture::deviceRequests() const
{
    std::vector<std::string> result;

    for (auto& r : bus.requests())
        if (r.rfind ("state ", 0) != 0)
            result.push_back (r);

    return result;
}

std::vector<RowSnapshot> ProgrammingFixture::rows() const
{
    std::lock_guard<std::mutex> guard (rowLock);
    return rowLog;
}

} // namespace kavra::test
