/*
 * Builds the programming dialog's controls and tears them down in an order that keeps the worker
 * thread and platform objects valid. The constructor creates and styles every child, then reads
 * the text package resource. It sets up the two-column file table with the dialog as its model and
 * finally refreshes the device list. Text package entries set the application title, the welcome
 * text and the success text. The welcome text is posted as a message, so its alert opens later
 * from handleMessage.
 */
#include "ProgramDialog.h"
#include "ReadZipEntry.h"

namespace
{
    const juce::Colour panelColour (0xff263238);
    const juce::Colour lightTextColour (0xffe1e1e1);

    void setUpCaption (juce::Label& label)
    {
        // Shared caption style: 15-point regular font, left-aligned and vertically centred, not
        // editable by click or double click.
        label.setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
        label.setJustificationType (juce::Justification::centredLeft);
        label.setEditable (false, false, false);
        label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    }
}

ProgramDialog::ProgramDialog (QelZip& zipToUse, juce::ApplicationProperties& propertiesToUse)
    : properties (propertiesToUse),
      zip (zipToUse),
      usbThread (*this)
{
    startButton = std::make_unique<juce::TextButton> ("Start Program");
    addAndMakeVisible (startButton.get());
    startButton->addListener (this);
    startButton->setColour (juce::TextButton::buttonColourId, panelColour);

    refreshButton = std::make_unique<juce::TextButton> ("Refresh");
    addAndMakeVisible (refreshButton.get());
    refreshButton->addListener (this);
    refreshButton->setColour (juce::TextButton::buttonColourId, panelColour);

    deviceLabel = std::make_unique<juce::Label> ("Device", TRANS ("Device"));
    addAndMakeVisible (deviceLabel.get());
    setUpCaption (*deviceLabel);
    deviceLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    // The device caption, the file-type label and the welcome button keep fixed bounds; the other
    // controls are placed in resized.
    deviceLabel->setBounds (56, 16, 150, 24);

    commentBox = std::make_unique<juce::TextEditor> ("Comment");
    addAndMakeVisible (commentBox.get());
    commentBox->setMultiLine (true);
    commentBox->setReturnKeyStartsNewLine (false);
    commentBox->setReadOnly (true);
    commentBox->setScrollbarsShown (false);
    commentBox->setCaretVisible (false);
    commentBox->setPopupMenuEnabled (true);
    commentBox->setColour (juce::TextEditor::textColourId, lightTextColour);
    commentBox->setColour (juce::TextEditor::backgroundColourId, panelColour);
    commentBox->setText ({});

    fileTypeLabel = std::make_unique<juce::Label> ("FileType", juce::String());
    addAndMakeVisible (fileTypeLabel.get());
    setUpCaption (*fileTypeLabel);
    fileTypeLabel->setColour (juce::Label::textColourId, lightTextColour);
    fileTypeLabel->setBounds (19, 196, 544, 16);

    deviceList = std::make_unique<juce::ComboBox> ("Devices");
    addAndMakeVisible (deviceList.get());
    deviceList->setEditableText (false);
    deviceList->setJustificationType (juce::Justification::centredLeft);
    deviceList->setTextWhenNothingSelected ({});
    deviceList->setTextWhenNoChoicesAvailable (TRANS ("(no choices)"));
    deviceList->addListener (this);

    fileTable = std::make_unique<juce::TableListBox>();
    addAndMakeVisible (fileTable.get());
    fileTable->setName ("FileList");

    welcomeButton = std::make_unique<juce::TextButton> ("WelcomeButton");
    addAndMakeVisible (welcomeButton.get());
    welcomeButton->setButtonText (TRANS ("?"));
    welcomeButton->addListener (this);
    welcomeButton->setColour (juce::TextButton::buttonColourId, panelColour);
    welcomeButton->setBounds (24, 40, 24, 24);

    // Both start hidden; readTextPackage shows the welcome button once a welcome text exists.
    commentBox->setVisible (false);
    welcomeButton->setVisible (false);

    loadTextPackageResource();

    startButton->setEnabled (false);

    fileTable->setModel (this);
    fileTable->setColour (juce::ListBox::outlineColourId, juce::Colours::grey);
    fileTable->setColour (juce::ListBox::backgroundColourId, juce::Colours::lightgrey);
    fileTable->setOutlineThickness (1);
    constexpr int columnFlags = juce::TableHeaderComponent::visible
                              | juce::TableHeaderComponent::resizable
                              | juce::TableHeaderComponent::appearsOnColumnMenu;
    auto& header = fileTable->getHeader();
    // With stretch to fit, the widths 10 and 90 act as proportions of the table's width: a tenth
    // for progress and the rest for the item.
    header.addColumn ("Progress", 1, 10, 10, -1, columnFlags);
    header.addColumn ("Item", 2, 90, 90, -1, columnFlags);
    header.setStretchToFitActive (true);

    // Setting the size calls resized, which places the size-dependent controls.
    setSize (600, 400);

    RefreshDevice();
}

ProgramDialog::~ProgramDialog()
{
    // The worker borrows a range, the service and the table: it must be gone first.
    usbThread.signalThreadShouldExit();
    usbThread.waitForThreadToExit (-1);

    // With the worker stopped, the controls go first, then the selection and programmer list, then
    // the enumerator, and the service last.
    startButton.reset();
    refreshButton.reset();
    deviceLabel.reset();
    commentBox.reset();
    fileTypeLabel.reset();
    deviceList.reset();
    fileTable.reset();
    welcomeButton.reset();

    selected = nullptr;
    programmers.clear();

    if (enumerator != nullptr)
    {
        enumerator->Release();
        enumerator = nullptr;
    }

    // Enumerators and devices use the platform state that the service holds.
    if (usbThread.rpc != nullptr)
    {
        usbThread.rpc->Release();
        usbThread.rpc = nullptr;
    }
}

void ProgramDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void ProgramDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // Positions hang off the right and bottom edges. At 600 by 400 the start button sits at 461,
    // 356, and the table starts at 24, 80 and is 556 by 260.
    startButton->setBounds (w - 139, h - 44, 118, 24);
    refreshButton->setBounds (w - 140, 40, 118, 24);
    commentBox->setBounds (24, h - 52, w - 171, 40);
    deviceList->setBounds (56, 40, w - 217, 24);
    fileTable->setBounds (24, 80, w - 44, h - 140);
}

void ProgramDialog::readTextPackage (juce::InputStream& stream)
{
    juce::ZipFile archive (stream);

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto bytes = readZipEntry (archive, i);

        // An entry whose bytes come back empty is skipped without any warning.
        if (bytes.isEmpty())
            continue;

        // Taken as stored: a byte-order mark stays, and the text ends at the first NUL.
        const auto content = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()),
                                                     (int) bytes.getSize());
        const auto name = archive.getEntry (i)->filename;

        // Entry names are compared without regard to case.
        if (name.equalsIgnoreCase ("AppTitle"))
        {
            appTitle = content;

            // The title also becomes the name of the first top-level window, if there is one.
            if (auto* window = juce::TopLevelWindow::getTopLevelWindow (0))
                window->setName (content);
        }
        else if (name.equalsIgnoreCase ("WelcomeText"))
        {
            welcomeText = content;
        }
        else if (name.equalsIgnoreCase ("SuccessText"))
        {
            successText = content;
        }
        else
        {
            // Any other entry is shown to the user in a warning box with its name and text.
            juce::AlertWindow::showMessageBox (juce::AlertWindow::WarningIcon, "Decoding",
                                               name + ":\n" + content, {});
        }
    }

    // The alert is posted rather than shown here, so it opens from the message loop after this
    // call returns.
    if (welcomeText.isNotEmpty())
    {
        postMessage (new AlertMessage (appTitle, welcomeText));
        welcomeButton->setVisible (true);
    }
}

void ProgramDialog::handleMessage (const juce::Message& message)
{
    // Only AlertMessage is handled; other messages are ignored.
    if (auto* alert = dynamic_cast<const AlertMessage*> (&message))
        juce::AlertWindow::showMessageBox (juce::AlertWindow::WarningIcon, alert->title, alert->text, {});
}

ProgramDialog::AlertMessage::AlertMessage (const juce::String& titleToShow, const juce::String& textToShow)
    : title (titleToShow), text (textToShow)
{
}

ProgramDialog::AlertMessage::~AlertMessage() = default;
