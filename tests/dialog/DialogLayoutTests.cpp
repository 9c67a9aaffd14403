// The dialog's components, their settings and the layout at two sizes.

#include "DialogFixture.h"
#include "tests/support/FakeRpc.h"

using namespace kavra::test;

namespace
{
// With the service unavailable, building the dialog involves no devices, so only the components
// and their layout are under test.
class DialogLayout : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        FakeBus::get().reset();
        FakeBus::get().serviceAvailable = false;
    }
};

struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> start, refresh, comment, devices, table;
};

// Each case derives its bounds from the size. For start, x = width − 139 and y = height − 44 (600
// × 400 gives 461, 356). The comment box is width − 171 wide at y = height − 52, the device list
// is width − 217 wide, and the table is width − 44 by height − 140.
TEST_F (DialogLayout, BoundsFollowTheSizeWhileFixedComponentsStay)
{
    const LayoutCase cases[] = {
        { 600, 400, { 461, 356, 118, 24 }, { 460, 40, 118, 24 }, { 24, 348, 429, 40 }, { 56, 40, 383, 24 }, { 24, 80, 556, 260 } },
        { 1000, 700, { 861, 656, 118, 24 }, { 860, 40, 118, 24 }, { 24, 648, 829, 40 }, { 56, 40, 783, 24 }, { 24, 80, 956, 560 } },
    };

    // The dialog is built once and resized for each case, so the second case also checks that a
    // resize from the first size moves every component.
    auto& d = makeDialog();

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        d.setSize (c.width, c.height);
        EXPECT_EQ (d.startButton->getBounds(), c.start);
        EXPECT_EQ (d.refreshButton->getBounds(), c.refresh);
        EXPECT_EQ (d.commentBox->getBounds(), c.comment);
        EXPECT_EQ (d.deviceList->getBounds(), c.devices);
        EXPECT_EQ (d.fileTable->getBounds(), c.table);
        // These three bounds are the same at both sizes, so these components stay where they are.
        EXPECT_EQ (d.deviceLabel->getBounds(), juce::Rectangle<int> (56, 16, 150, 24));
        EXPECT_EQ (d.fileTypeLabel->getBounds(), juce::Rectangle<int> (19, 196, 544, 16));
        EXPECT_EQ (d.welcomeButton->getBounds(), juce::Rectangle<int> (24, 40, 24, 24));
    }
}

TEST_F (DialogLayout, ComponentsAreBuiltAsTheUserSeesThem)
{
    auto& d = makeDialog();

    // 600 × 400 is the size the dialog is built with, the same as the first layout case.
    EXPECT_EQ (d.getWidth(), 600);
    EXPECT_EQ (d.getHeight(), 400);

    // Children in the order they were added: later ones lie in front.
    const juce::Component* expectedOrder[] = { d.startButton.get(), d.refreshButton.get(), d.deviceLabel.get(),
                                               d.commentBox.get(), d.fileTypeLabel.get(), d.deviceList.get(),
                                               d.fileTable.get(), d.welcomeButton.get() };
    // The ASSERT stops the test before the loop indexes past the children if the count differs.
    ASSERT_EQ (d.getNumChildComponents(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (d.getChildComponent (i), expectedOrder[i]) << "child " << i;

    const juce::Colour panel (0xff263238);

    EXPECT_EQ (d.startButton->getName(), "Start Program");
    EXPECT_EQ (d.startButton->getButtonText(), "Start Program");
    EXPECT_EQ (d.startButton->findColour (juce::TextButton::buttonColourId), panel);
    EXPECT_TRUE (d.startButton->isVisible());
    EXPECT_FALSE (d.startButton->isEnabled());

    EXPECT_EQ (d.refreshButton->getName(), "Refresh");
    EXPECT_EQ (d.refreshButton->getButtonText(), "Refresh");
    EXPECT_EQ (d.refreshButton->findColour (juce::TextButton::buttonColourId), panel);
    EXPECT_TRUE (d.refreshButton->isVisible());

    // Both labels share a font, justification, non-editable behaviour and text-editor colours;
    // only their names, texts and label text colours differ below.
    for (auto* label : { d.deviceLabel.get(), d.fileTypeLabel.get() })
    {
        EXPECT_EQ (label->getFont().getHeight(), 15.0f);
        EXPECT_EQ (label->getFont().getStyleFlags(), juce::Font::plain);
        EXPECT_EQ (label->getFont().getTypefaceStyle(), "Regular");
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centredLeft);
        EXPECT_FALSE (label->isEditableOnSingleClick());
        EXPECT_FALSE (label->isEditableOnDoubleClick());
        EXPECT_FALSE (label->doesLossOfFocusDiscardChanges());
        EXPECT_EQ (label->findColour (juce::TextEditor::textColourId), juce::Colours::black);
        EXPECT_EQ (label->findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));
        EXPECT_TRUE (label->isVisible());
    }
    EXPECT_EQ (d.deviceLabel->getName(), "Device");
    EXPECT_EQ (d.deviceLabel->getText(), "Device");
    EXPECT_EQ (d.deviceLabel->findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_EQ (d.fileTypeLabel->getName(), "FileType");
    EXPECT_EQ (d.fileTypeLabel->getText(), "");
    EXPECT_EQ (d.fileTypeLabel->findColour (juce::Label::textColourId), juce::Colour (0xffe1e1e1));

    auto& comment = *d.commentBox;
    EXPECT_EQ (comment.getName(), "Comment");
    EXPECT_EQ (comment.getText(), "");
    EXPECT_TRUE (comment.isMultiLine());
    EXPECT_TRUE (comment.isReadOnly());
    EXPECT_FALSE (comment.getReturnKeyStartsNewLine());
    EXPECT_FALSE (comment.isCaretVisible());
    EXPECT_TRUE (comment.isPopupMenuEnabled());
    EXPECT_EQ (comment.getPasswordCharacter(), 0);
    EXPECT_EQ (comment.findColour (juce::TextEditor::textColourId), juce::Colour (0xffe1e1e1));
    EXPECT_EQ (comment.findColour (juce::TextEditor::backgroundColourId), panel);
    // The comment box exists but starts hidden, as does the welcome button at the end.
    EXPECT_FALSE (comment.isVisible());

    auto& devices = *d.deviceList;
    EXPECT_EQ (devices.getName(), "Devices");
    EXPECT_FALSE (devices.isTextEditable());
    EXPECT_EQ (devices.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (devices.getTextWhenNoChoicesAvailable(), "(no choices)");
    EXPECT_TRUE (devices.isEnabled());

    auto& table = *d.fileTable;
    EXPECT_EQ (table.getName(), "FileList");
    // The dialog itself is the table's model, so rows and cells come from the dialog.
    EXPECT_EQ (table.getModel(), static_cast<juce::TableListBoxModel*> (&d));
    EXPECT_EQ (table.findColour (juce::ListBox::outlineColourId), juce::Colours::grey);
    EXPECT_EQ (table.findColour (juce::ListBox::backgroundColourId), juce::Colours::lightgrey);
    EXPECT_EQ (table.getOutlineThickness(), 1);

    auto& header = table.getHeader();
    ASSERT_EQ (header.getNumColumns (true), 2);
    EXPECT_TRUE (header.isStretchToFitActive());
    const struct { int id; const char* title; } columns[] = { { 1, "Progress" }, { 2, "Item" } };
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), columns[i].id);
        EXPECT_EQ (header.getColumnName (columns[i].id), columns[i].title);
    }
    // Stretched to the table's width; the widths themselves are the image table's tests.
    EXPECT_NEAR (header.getColumnWidth (1) + header.getColumnWidth (2), table.getVisibleRowWidth(), 1);
    // Only the ratio is checked: the progress column is narrower than the item column.
    EXPECT_LT (header.getColumnWidth (1), header.getColumnWidth (2));

    EXPECT_EQ (d.welcomeButton->getName(), "WelcomeButton");
    EXPECT_EQ (d.welcomeButton->getButtonText(), "?");
    EXPECT_EQ (d.welcomeButton->findColour (juce::TextButton::buttonColourId), panel);
    EXPECT_FALSE (d.welcomeButton->isVisible());
}

// The image is cleared to transparent, so the corners and the centre must all be painted for them
// to read as the dialog colour. This checks that paint fills the whole area with an opaque colour.
TEST_F (DialogLayout, BackgroundIsTheDialogColour)
{
    auto& d = makeDialog();
    juce::Image image (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (image);
    d.paint (g);

    for (auto point : { juce::Point<int> (0, 0), juce::Point<int> (599, 399), juce::Point<int> (300, 200) })
        EXPECT_EQ (image.getPixelAt (point.x, point.y), juce::Colour (0xff323e44));
}
} // namespace
