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

// The header's columns keep their widths, limits and flags to themselves; what they
// do when stretched, clicked and dragged shows them.
TEST_F (ImageTable, ColumnsStretchFromTheirWidthsAndLimits)
{
    auto& header = dialog->fileTable->getHeader();
    ASSERT_EQ (header.getWidth(), 554);

    // In the 600-pixel window both grow from 10 and 90 towards no maximum, so by almost the
    // same amount each (not in the ratio 10 : 90); each is rounded down.
    EXPECT_EQ (header.getColumnWidth (1), 237);
    EXPECT_EQ (header.getColumnWidth (2), 316);

    const struct { int total, progress, item; } fits[] = {
        { 0, 10, 90 }, { 100, 10, 90 }, { 300, 110, 189 }, { 100000, 49960, 50039 }, // never below 10 and 90
    };
    for (auto& f : fits)
    {
        SCOPED_TRACE (f.total);
        header.resizeAllColumnsToFit (f.total);
        EXPECT_EQ (header.getColumnWidth (1), f.progress);
        EXPECT_EQ (header.getColumnWidth (2), f.item);
    }
}

// Drags across the header as the mouse would, from one x to another.
void dragHeader (juce::TableHeaderComponent& header, float fromX, float toX)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent drag (juce::Desktop::getInstance().getMainMouseSource(), { toX, 5.0f }, {}, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &header, &header, now, { fromX, 5.0f }, now, 1, true);
    header.mouseDown (drag);
    header.mouseDrag (drag);
    header.mouseUp (drag);
}

// Hears the header start dragging a column or sorting.
struct HeaderWatch : juce::TableHeaderComponent::Listener
{
    void tableColumnsChanged (juce::TableHeaderComponent*) override {}
    void tableColumnsResized (juce::TableHeaderComponent*) override {}
    void tableSortOrderChanged (juce::TableHeaderComponent*) override { ++sorts; }
    void tableColumnDraggingChanged (juce::TableHeaderComponent*, int columnId) override { drags += columnId != 0; }

    int sorts = 0, drags = 0;
};

TEST_F (ImageTable, ColumnsResizeAndShowInTheMenuButNeitherSortNorMove)
{
    auto& header = dialog->fileTable->getHeader();
    HeaderWatch watch;
    header.addListener (&watch);

    juce::PopupMenu menu;
    header.addMenuItems (menu, 1);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == 1 || item.itemID == 2) // the table adds items of its own
            items.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? " enabled" : "")
                       + (item.isTicked ? " ticked" : ""));
    }
    EXPECT_EQ (items.joinIntoString (", "), "1 Progress enabled ticked, 2 Item enabled ticked");

    for (int id : { 1, 2 })
    {
        SCOPED_TRACE (id);
        header.columnClicked (id, {});

        // A column's title dragged sideways starts no drag of the column.
        const auto middle = (float) header.getColumnPosition (id - 1).getCentreX();
        dragHeader (header, middle, middle - 20.0f);

        // Its right border dragged to the left narrows it (the last border lies just inside the header).
        const auto border = (float) header.getColumnPosition (id - 1).getRight() - (id == 2 ? 2.0f : 0.0f);
        const int before = header.getColumnWidth (id);
        dragHeader (header, border, border - 20.0f);
        EXPECT_EQ (header.getColumnWidth (id), before - 20);
    }
    EXPECT_EQ (header.getSortColumnId(), 0);
    EXPECT_EQ (watch.sorts, 0);
    EXPECT_EQ (watch.drags, 0);
    EXPECT_EQ (header.getColumnIdOfIndex (0, true), 1);
    header.removeListener (&watch);
}

TEST_F (ImageTable, RowCountIsReadAtEachCall)
{
    EXPECT_EQ (dialog->getNumRows(), 2);
    zip.getFileSlot ("third.bin");
    EXPECT_EQ (dialog->getNumRows(), 3);
}
} // namespace
