// The whole road in one process: a package written by the package writer, loaded by the
// archive, programmed by the real dialog through the macOS transport into simulated devices.

#include "dialog/ProgramDialog.h"
#include "tests/support/ModalBoxes.h"
#include "tools/ImageContents.h"
#include "tools/KzWriter.h"
#include "usbsim/SimDevice.h"

#include <gmock/gmock.h>

using namespace kavra::test;
using ::testing::ElementsAre;

namespace
{
// Pairs a package image with the index of the simulated range it must land in, so the range can be
// read back and compared.
struct Placed
{
    kavra::kz::Image image;
    int range;
};

class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureGui();
        // The simulated bus is a process-wide singleton, so devices left by another test are
        // removed here and again in TearDown.
        usbsim::Bus::instance().clear();

        images = {
            { { "fw", std::string ("Firmware"), kavra::kz::binary (5001, 1), false, 6, 1, 0x10000 }, 0 },
            { { "data", std::string ("Data"), kavra::kz::binary (300000, 2), true, 9, 1, 0x20000 }, 1 },
            { { "bank", std::nullopt, kavra::kz::binary (4096, 3), true, 1, 2, 0x50000 }, 2 },
        };

        kavra::kz::Package package;

        for (auto& placed : images)
            package.images.push_back (placed.image);

        ASSERT_TRUE (kavra::kz::writePackage (packageFile.getFile(), kavra::kz::build (package)));
        // The archive reads the whole written file from offset 0.
        ASSERT_TRUE (zip.load (packageFile.getFile(), 0, (uint32_t) packageFile.getFile().getSize()));
    }

    void TearDown() override
    {
        if (dialog != nullptr)
            dialog->usbThread.waitForThreadToExit (-1);

        pump (20);
        dialog.reset();
        usbsim::Bus::instance().clear();
    }

    static usbsim::PollReply poll (uint16_t progress, uint16_t delayMs, uint32_t param)
    {
        usbsim::PollReply reply;
        reply.progress = progress;
        reply.delayMs = delayMs;
        reply.param = param;
        return reply;
    }

    static usbsim::DeviceConfig device()
    {
        usbsim::DeviceConfig config;
        config.rpc.fragmentWordSize = 256;
        config.rpc.ranges = { { 1, 2, 1, "Firmware" }, { 2, 5, 1, "Data" }, { 5, 6, 2, "Banks" } };
        config.rpc.finalizeScript = { poll (50, 1, 0) };
        config.rpc.verifyScript = { poll (20, 1, 7) };
        // A finished state 6 reply carrying 1 makes the dialog ask the restart question, which
        // leads to state 7 when answered OK.
        config.rpc.programStateScripts[6] = { poll (0xFFFF, 0, 1) };
        return config;
    }

    void openDialog()
    {
        dialog = std::make_unique<ProgramDialog> (zip, properties);
        ASSERT_NE (dialog->selected, nullptr);
        ASSERT_TRUE (dialog->startButton->isEnabled());
    }

    bool programAll()
    {
        dialog->startButton->triggerClick();
        // Success hides the start button, while failure leaves it showing Retry Programming;
        // either way the worker thread must have stopped.
        return runUntil ([this]
                         {
                             return ! dialog->usbThread.isThreadRunning()
                                    && (! dialog->startButton->isVisible()
                                        || dialog->startButton->getButtonText() == "Retry Programming");
                         }, 60000);
    }

    // The words an image occupies: little-endian pairs, an odd last byte under a 0xFF high byte.
    static std::vector<uint16_t> wordsOf (const std::vector<uint8_t>& bytes)
    {
        // For example, 5001 bytes give 2501 words; byte i goes into word i / 2, in the low half
        // when i is even and the high half when it is odd.
        std::vector<uint16_t> words ((bytes.size() + 1) / 2);

        for (size_t i = 0; i < bytes.size(); ++i)
            words[i / 2] |= (uint16_t) (bytes[i] << (8 * (i % 2)));

        if (bytes.size() % 2 != 0)
            words.back() |= 0xFF00;

        return words;
    }

    std::vector<Placed> images;
    juce::TemporaryFile packageFile { ".kz" };
    QelZip zip;
    juce::ApplicationProperties properties;
    std::unique_ptr<ProgramDialog> dialog;
};

TEST_F (EndToEnd, EveryRangeHoldsItsImageByteForByte)
{
    auto sim = usbsim::Bus::instance().add (device());
    openDialog();
    dialog->appTitle = "KAVRA";
    dialog->successText = "Your device is up to date.";
    ModalAnswerer answer ({ "OK", "OK" });

    ASSERT_TRUE (programAll());
    pump (50);

    for (uint32_t i = 0; i < zip.numFiles; ++i)
        EXPECT_EQ (zip.files[i].progressState, 4u) << i;

    EXPECT_EQ (answer.titles(), juce::StringArray ("Programming completed successfully", "KAVRA"));
    EXPECT_EQ (dialog->commentBox->getText(), "Programming done!");
    EXPECT_THAT (sim->programStates(), ElementsAre (1, 2, 3, 4, 3, 4, 3, 4, 5, 6, 7));
    EXPECT_THAT (sim->programStateParams(), ElementsAre (0, 0, 0x10000, 0x10000, 0x20000, 0x20000, 0x50000, 0x50000, 0, 0, 0));

    for (auto& placed : images)
    {
        SCOPED_TRACE (placed.image.name);
        const auto memory = sim->rangeWords (placed.range);
        auto expected = wordsOf (placed.image.content);
        // The range is longer than the image, so the expected words are padded with 0xFFFF up to
        // the range's word count.
        expected.resize (memory.size(), 0xFFFF);   // the rest of the range stays erased
        // Vectors are compared with == inside EXPECT_TRUE, which reports a mismatch without
        // printing every word of a 300000-byte image.
        EXPECT_TRUE (memory == expected);
    }
}

TEST_F (EndToEnd, UnpluggedDeviceEndsInFailureNotSuccess)
{
    auto config = device();
    config.faults.unplugAtBlock = 200;   // a fragment of the second image
    auto sim = usbsim::Bus::instance().add (config);
    openDialog();
    ModalAnswerer answer;

    ASSERT_TRUE (programAll());
    pump (50);

    EXPECT_EQ (dialog->startButton->getButtonText(), "Retry Programming");
    EXPECT_TRUE (dialog->startButton->isVisible());
    // The first image finished, the second failed when the device vanished, and the third never
    // started.
    EXPECT_EQ (zip.files[0].progressState, 4u);
    EXPECT_EQ (zip.files[1].progressState, 5u);
    EXPECT_EQ (zip.files[2].progressState, 0u);
    // A failed run asks no restart question and shows no success box.
    EXPECT_TRUE (answer.boxes().empty());
    EXPECT_FALSE (dialog->commentBox->getText().startsWith ("Programming done!"));
    // The run stops right after the second image's state 3, with no state 4 for it and no
    // completion states.
    EXPECT_THAT (sim->programStates(), ElementsAre (1, 2, 3, 4, 3));
}
} // namespace
