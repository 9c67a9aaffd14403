#pragma once

#include "dialog/ProgramDialog.h"
#include "tests/support/ModalBoxes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kavra::test
{

struct ImageSetup
{
    juce::String name;
    juce::String title;
    uint16_t rangeKind = 1;
    uint32_t loadAddress = 0x10000;
    uint32_t size = 0x100;
};

// A package directory filled by hand, a properties store and, while a test needs
// one, a dialog whose construction any modal box is answered during.
class DialogFixture : public ::testing::Test
{
protected:
    void SetUp() override { ensureGui(); }
    void TearDown() override { dialog.reset(); }

    void addImages (const std::vector<ImageSetup>& images)
    {
        for (auto& setup : images)
        {
            auto& file = zip.getFileSlot (setup.name);
            file.title = setup.title;
            file.rangeKind = setup.rangeKind;
            file.loadAddress = setup.loadAddress;
            file.size = setup.size;
        }
    }

    juce::StringArray imageNames() const
    {
        juce::StringArray names;
        for (uint32_t i = 0; i < zip.numFiles; ++i)
            names.add (zip.files[i].name);
        return names;
    }

    // Builds the dialog, pressing the scripted buttons of any box it shows on the way.
    ProgramDialog& makeDialog (juce::StringArray answers = {})
    {
        ModalAnswerer answerer (std::move (answers));
        dialog = std::make_unique<ProgramDialog> (zip, properties);
        boxes = answerer.boxes();
        return *dialog;
    }

    QelZip zip;
    juce::ApplicationProperties properties;
    std::unique_ptr<ProgramDialog> dialog;
    std::vector<SeenBox> boxes;
};

} // namespace kavra::test
