/*
 * Paints the image table straight from the archive's file records. Column 2 shows the title or the
 * name, and column 1 shows the progress the worker writes. Progress states 1 to 3 draw a bar with
 * a phase label, 4 draws OK and 5 draws FAILED; any other state leaves the cell empty. Sorting
 * does nothing, so checkRanges alone sets the row order.
 */
#include "ProgramDialog.h"

int ProgramDialog::getNumRows()
{
    return (int) zip.numFiles;
}

void ProgramDialog::paintRowBackground (juce::Graphics&, int, int, int, bool)
{
}

void ProgramDialog::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // A row outside the archive's files is left unpainted.
    if ((uint32_t) row >= zip.numFiles)
        return;

    const auto& file = zip.files[row];
    const juce::Rectangle<float> textArea (2.0f, 0.0f, (float) (width - 4), (float) height);

    if (columnId == 2)
    {
        g.drawText (file.title.isNotEmpty() ? file.title : file.name, textArea,
                    juce::Justification::centredLeft, true);
        return;
    }

    if (columnId != 1)
        return;

    // The worker writes both fields while we paint; each is read once, as a whole.
    const uint32_t state = file.progressState.load();
    const uint32_t percent = file.progressPercent.load();

    switch (state)
    {
        case 1:
        case 2:
        case 3:
        {
            static const char* const formats[] = { "Transferring %u%%", "Completing %u%%", "Verify %u%%" };
            g.setColour (juce::Colours::lightblue);
            // The width is multiplied before dividing to keep integer precision, e.g. 40 percent
            // of 250 pixels gives 100.
            g.fillRect (0, 0, (int) (percent * (uint32_t) width / 100u), height);
            g.setColour (juce::Colours::black);
            // The state picks its format string: 1 is transfer, 2 completion and 3 verify.
            g.drawText (juce::String::formatted (formats[state - 1], percent), textArea,
                        juce::Justification::centredLeft, true);
            break;
        }

        case 4:
            g.fillAll (juce::Colours::green);
            g.drawText ("OK", textArea, juce::Justification::centredLeft, true);
            break;

        case 5:
            g.fillAll (juce::Colours::red);
            g.drawText ("FAILED", textArea, juce::Justification::centredLeft, true);
            break;

        // State 0, as set before each run, leaves the cell blank.
        default:
            break;
    }
}

void ProgramDialog::sortOrderChanged (int, bool)
{
}
