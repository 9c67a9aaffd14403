// Matching the package's images to the ranges of the chosen device.

#include "DialogFixture.h"
#include "tests/support/FakeRpc.h"

using namespace kavra::test;

namespace
{
// SetUp resets the fake bus. Each case then places its own device on the bus before building the
// dialog.
class RangeCheck : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        FakeBus::get().reset();
    }

    // One device with these ranges; the check runs during construction.
    void check (std::vector<FakeRange> ranges)
    {
        // The device takes its ranges from the case. Building the dialog runs the range check, and
        // any warning box it raises is left in boxes.
        FakeDeviceSetup device;
        device.ranges = std::move (ranges);
        FakeBus::get().devices = { device };
        makeDialog();
    }

    // Gives an empty string when no box was raised, otherwise the text of the first box.
    juce::String alertText() const
    {
        return boxes.empty() ? juce::String() : boxes.front().text;
    }
};

// Ranges: 0 kind 1 at 0x10000..0x20000, 1 kind 2 at 0x20000..0x40000, 2 kind 1 at 0x40000..0x50000.
const std::vector<FakeRange> threeRanges = { { 0x10000, 0x20000, 1, "Flash" },
                                             { 0x20000, 0x40000, 2, "Sounds" },
                                             { 0x40000, 0x50000, 1, "Flash2" } };

// One case of the check, with the package's images and the device's ranges.
struct MisfitCase
{
    const char* what;
    std::vector<ImageSetup> images;
    std::vector<FakeRange> ranges;
    // Each misfit takes one line, in image order, joined by newlines.
    juce::String alert;            // empty: the check passes
};

TEST_F (RangeCheck, MisfitsAreListedOneLineEachInImageOrder)
{
    // Sizes are bytes, rounded up to whole 16-bit words, while starts and ends count words. At
    // 0x10000, 0x20000 bytes are 0x10000 words, an exact fit, but 0x20001 bytes need 0x10001
    // words. Likewise 0x1FFFF bytes round up to 0x10000 words. An unmatched image is named by its
    // title, or by its file name when the title is empty, followed by its kind as four and its
    // start as eight upper-case hex digits. A size of 0xFFFFFFFF, whose word count would wrap to
    // zero, must still be reported as too large.
    const std::vector<MisfitCase> cases = {
        { "exact fit", { { "a.bin", "A", 1, 0x10000, 0x20000 } }, threeRanges, "" },
        { "one byte too many", { { "a.bin", "A", 1, 0x10000, 0x20001 } }, threeRanges, "A too large for target" },
        { "odd size counts a whole word", { { "a.bin", "A", 1, 0x40000, 0x1FFFF } }, threeRanges, "" },
        { "kind without that start", { { "s.bin", "Sound", 2, 0x10000, 2 } }, threeRanges,
          "No valid Range for Sound (0002/00010000)" },
        { "start without that kind", { { "x.bin", "", 0xab, 0x1230000, 2 } }, threeRanges,
          "No valid Range for x.bin (00AB/01230000)" },
        { "device without ranges", { { "a.bin", "A", 1, 0x10000, 2 }, { "b.bin", "B", 2, 0x20000, 2 } }, {},
          "No valid Range for A (0001/00010000)\nNo valid Range for B (0002/00020000)" },
        { "mixed, in image order",
          { { "big.bin", "Big", 2, 0x20000, 0x40002 }, { "ok.bin", "Ok", 1, 0x10000, 4 }, { "lost.bin", "Lost", 3, 0, 4 } },
          threeRanges, "Big too large for target\nNo valid Range for Lost (0003/00000000)" },
        { "range ending before its start", { { "a.bin", "A", 1, 0x30000, 2 } }, { { 0x30000, 0x20000, 1, "Odd" } },
          "A too large for target" },
        { "size that would wrap to no words", { { "a.bin", "A", 1, 0x10000, 0xFFFFFFFFu } }, threeRanges,
          "A too large for target" },
        { "no images", {}, threeRanges, "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with no dialog and an empty package. The check runs only when check
        // builds the dialog.
        dialog.reset();
        zip.clear (true);
        addImages (c.images);
        check (c.ranges);

        // A passing check raises no box and leaves the start button enabled. Any misfit produces a
        // single warning with OK and disables the button.
        if (c.alert.isEmpty())
        {
            EXPECT_TRUE (boxes.empty());
            EXPECT_TRUE (dialog->startButton->isEnabled());
        }
        else
        {
            ASSERT_EQ (boxes.size(), 1u);
            EXPECT_EQ (boxes[0].title, "Incompatible Device");
            EXPECT_EQ (boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (boxes[0].text, c.alert);
            EXPECT_EQ (boxes[0].buttons, juce::StringArray ("OK"));
            EXPECT_FALSE (dialog->startButton->isEnabled());
        }
    }
}

TEST_F (RangeCheck, PassingCheckOrdersImagesByRangeKeepingEqualOnesInOrder)
{
    // The images are added out of range order. After sorting, c1 stays before c2 and b1 before b2,
    // so the sort keeps the relative order of images in the same range.
    addImages ({ { "c1", "", 1, 0x40000 }, { "a", "", 1, 0x10000 }, { "b1", "", 2, 0x20000 },
                 { "c2", "", 1, 0x40000 }, { "b2", "", 2, 0x20000 } });
    check (threeRanges);

    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (imageNames(), juce::StringArray ({ "a", "b1", "b2", "c1", "c2" }));
    const uint16_t expectedIndex[] = { 0, 1, 1, 2, 2 };
    for (uint32_t i = 0; i < zip.numFiles; ++i)
        EXPECT_EQ (zip.files[i].rangeIndex, expectedIndex[i]) << zip.files[i].name;
    EXPECT_EQ (dialog->fileTable->getNumRows(), 5);
}

TEST_F (RangeCheck, FailingCheckKeepsOrderButSetsTheIndexOfMatchedImages)
{
    // "late" is 0x40000 bytes, that is 0x20000 words, against a range of 0x10000 words, so the
    // check fails. Even so, each image matched by kind and start gets its range index (2 and 0),
    // and the order stays as added.
    addImages ({ { "late", "", 1, 0x40000, 0x40000 }, { "early", "", 1, 0x10000, 2 } });
    check (threeRanges);

    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (imageNames(), juce::StringArray ({ "late", "early" }));
    EXPECT_EQ (zip.files[0].rangeIndex, 2);
    EXPECT_EQ (zip.files[1].rangeIndex, 0);
}

TEST_F (RangeCheck, FirstOfTwoEqualRangesWins)
{
    addImages ({ { "a", "", 1, 0x10000, 2 } });
    // Two ranges start at 0x10000 with kind 1. The image takes index 1, the first of the two, even
    // though the later range is larger.
    check ({ { 0x00000, 0x10000, 1, "Low" }, { 0x10000, 0x20000, 1, "First" }, { 0x10000, 0x30000, 1, "Second" } });

    EXPECT_EQ (zip.files[0].rangeIndex, 1);
}

TEST_F (RangeCheck, RefusedDeviceSelectedStateStillChecks)
{
    // The device refuses its first state reply. The range check still runs and, with the image
    // fitting, enables start.
    FakeDeviceSetup device;
    device.stateReplies = { stateRefused() };
    FakeBus::get().devices = { device };
    addImages ({ { "a", "", 1, 0x10000, 2 } });
    makeDialog();

    EXPECT_TRUE (dialog->startButton->isEnabled());
}
} // namespace
