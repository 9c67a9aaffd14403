// The image table's cells, drawn into images and compared pixel by pixel.

#include "DialogFixture.h"
#include "tests/support/FakeRpc.h"

using namespace kavra::test;

namespace
{
const juce::Colour background (0xffd3d3d3);
const juce::Rectangle<float> textAreaFor (int width, int height) { return { 2.0f, 0.0f, (float) (width - 4), (float) height }; }

class ImageTable : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        FakeBus::get().reset();
        FakeBus::get().serviceAvailable = false;
        addImages ({ { "first.bin", "First image", 1, 0x10000 }, { "second.bin", "", 1, 0x10000 } });
        makeDialog();
    }

    // A cell as the table paints it: on the table's background, with a fresh graphics state.
    juce::Image cell (int row, int column, int width, int height = 20)
    {
        juce::Image image (juce::Image::ARGB, width, height, false);
        juce::Graphics g (image);
        g.fillAll (background);
        dialog->paintRowBackground (g, row, width, height, true);
        dialog->paintCell (g, row, column, width, height, true);
        return image;
    }

    // What the cell should look like: a filled part and a text over it.
    static juce::Image expected (int width, int height, juce::Rectangle<int> fill, juce::Colour fillColour,
                                 const juce::String& text, juce::Colour textColour = juce::Colours::black)
    {
        juce::Image image (juce::Image::ARGB, width, height, false);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setColour (fillColour);
        g.fillRect (fill);
        g.setColour (textColour);
        if (text.isNotEmpty())
            g.drawText (text, textAreaFor (width, height), juce::Justification::centredLeft, true);
        return image;
    }

    static int firstDifference (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return y * a.getWidth() + x;
        return -1;
    }

    void setProgress (uint32_t row, uint32_t state, uint16_t percent)
    {
        zip.files[row].progressState = state;
        zip.files[row].progressPercent = percent;
    }
};

TEST_F (ImageTable, BarWidthIsTruncatedPercentOfTheCell)
{
    const struct { uint32_t state; uint16_t percent; int width; int bar; } cases[] = {
        { 1, 50, 10, 5 }, { 2, 33, 90, 29 }, { 3, 100, 90, 90 }, { 1, 0, 90, 0 }, { 3, 150, 40, 40 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.percent) + "% of " + juce::String (c.width));
        setProgress (0, c.state, c.percent);
        const auto image = cell (0, 1, c.width);

        // The top row of pixels holds no text.
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ (image.getPixelAt (x, 0), x < c.bar ? juce::Colours::lightblue : background) << "x " << x;
    }
}

TEST_F (ImageTable, ProgressCellsShowTheirStateInWords)
{
    const struct { uint32_t state; uint16_t percent; juce::Colour fill; bool wholeCell; juce::String text; } cases[] = {
        { 1, 42, juce::Colours::lightblue, false, "Transferring 42%" },
        { 2, 7, juce::Colours::lightblue, false, "Completing 7%" },
        { 3, 100, juce::Colours::lightblue, false, "Verify 100%" },
        { 1, 250, juce::Colours::lightblue, false, "Transferring 250%" },
        { 4, 50, juce::Colours::green, true, "OK" },
        { 5, 50, juce::Colours::red, true, "FAILED" },
        { 0, 50, background, false, "" },
        { 6, 50, background, false, "" },
        { 0xFFFFFFFF, 50, background, false, "" },
    };
    const int width = 160, height = 20;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text + " state " + juce::String (c.state));
        setProgress (0, c.state, c.percent);
        const auto fill = c.wholeCell ? juce::Rectangle<int> (0, 0, width, height)
                                      : juce::Rectangle<int> (0, 0, (int) (c.percent * width / 100), height);
        EXPECT_EQ (firstDifference (cell (0, 1, width), expected (width, height, fill, c.fill, c.text)), -1);
    }
}

TEST_F (ImageTable, ItemCellShowsTitleElseNameWithEllipsis)
{
    const int width = 200, height = 20;
    EXPECT_EQ (firstDifference (cell (0, 2, width), expected (width, height, {}, background, "First image")), -1);
    EXPECT_EQ (firstDifference (cell (1, 2, width), expected (width, height, {}, background, "second.bin")), -1);

    zip.files[1].name = "a-very-long-image-name-that-cannot-fit-into-the-column.bin";
    EXPECT_EQ (firstDifference (cell (1, 2, 60), expected (60, height, {}, background, zip.files[1].name)), -1);
}

TEST_F (ImageTable, RowsBeyondTheImagesAndOtherColumnsDrawNothing)
{
    setProgress (0, 4, 0);
    const auto blank = expected (50, 20, {}, background, "");

    for (auto [row, column] : { std::pair { 2, 1 }, { 2, 2 }, { -1, 1 }, { 0, 3 }, { 0, 0 } })
        EXPECT_EQ (firstDifference (cell (row, column, 50), blank), -1) << "row " << row << " column " << column;
}

TEST_F (ImageTable, RowCountIsReadAtEachCall)
{
    EXPECT_EQ (dialog->getNumRows(), 2);
    zip.getFileSlot ("third.bin");
    EXPECT_EQ (dialog->getNumRows(), 3);
}
} // namespace
