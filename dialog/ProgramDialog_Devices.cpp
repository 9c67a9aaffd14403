/*
 * Builds the list of compatible devices and checks the archive's images against the selected
 * programmer's ranges. RefreshDevice drops the previous pairs and enumerator, then enumerates
 * anew. Each device is probed and kept only if the RPC yields a programmer for it, and the combo
 * box is filled with ids one past each pair's index. A single result is selected at once. Both
 * that path and comboBoxChanged lead to checkRanges, which binds each image to a range and reports
 * every mismatch in one alert. Otherwise it sorts the images by range and enables Start.
 */
#include "ProgramDialog.h"

#include "../rpc/KavraRpcProtocol.h"

namespace
{
    using KavraRpcProtocol::cmdProbe;
    using KavraRpcProtocol::cmdCommandList;

    // USB strings are 8-bit; each byte shows as one Latin-1 character.
    juce::String fromLatin1 (const char* text)
    {
        // Each byte goes through unsigned char, so a byte such as 0xE9 becomes U+00E9 rather than
        // a negative code point.
        juce::String result;

        for (auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0; ++p)
            result += juce::String::charToString ((juce::juce_wchar) *p);

        return result;
    }

    // Falls back from product name to manufacturer name to the IDs as four hex digits each, e.g.
    // vendor 0x1234 and product 0xAB give "VID:1234 PID:00AB".
    juce::String itemTextFor (const KavraRpc::UsbDevice& device)
    {
        if (auto* product = device.getProductName())
            return fromLatin1 (product);

        if (auto* manufacturer = device.getManufacturerName())
            return fromLatin1 (manufacturer);

        return juce::String::formatted ("VID:%04X PID:%04X", (unsigned) device.getVendorID(),
                                        (unsigned) device.getProductID());
    }

    // Both replies are read and ignored; only a failure matters, and it sticks to the device.
    void probe (KavraRpc::UsbDevice& device)
    {
        // The command list is asked for only after the probe succeeded with at least one reply
        // word.
        if (device.UsbTransact (cmdProbe, nullptr, 0, nullptr, 0, 0) && device.getReplyWordCount() >= 1)
        {
            device.getReply();

            if (device.UsbTransact (cmdCommandList, nullptr, 0, nullptr, 0, 0) && device.getReplyWordCount() >= 2)
                device.getReply();
        }
    }

    juce::String displayName (const QelZip::ArchivedFile& file)
    {
        return file.title.isNotEmpty() ? file.title : file.name;
    }
}

void ProgramDialog::RefreshDevice()
{
    // The RPC service is created on the first refresh and reused by later ones.
    if (usbThread.rpc == nullptr)
        usbThread.rpc = createRpc();

    startButton->setEnabled (false);
    startButton->setVisible (true);
    commentBox->setVisible (false);
    // Both pointers point into the pairs released just below, so they are cleared first.
    usbThread.range = nullptr;
    selected = nullptr;

    programmers.clear();

    if (enumerator != nullptr)
    {
        // The previous refresh's enumerator is released before a new one replaces it.
        enumerator->Release();
        enumerator = nullptr;
    }

    deviceList->clear (juce::dontSendNotification);

    if (usbThread.rpc == nullptr)
    {
        deviceList->setTextWhenNothingSelected ("<RPC not initialized>");
        return;
    }

    deviceList->setTextWhenNothingSelected ("<detecting..>");
    enumerator = usbThread.rpc->EnumerateCompatibleDevices (0xFFFF, 0xFFFF);

    if (enumerator == nullptr)
    {
        deviceList->clear (juce::dontSendNotification);
        deviceList->setTextWhenNothingSelected ("<No Device>");
        return;
    }

    while (enumerator->isValid())
    {
        // A device without a programmer drops its reference here, since only the list's items keep
        // theirs.
        if (auto* device = enumerator->getDevice())
        {
            probe (*device);

            if (auto* programmer = usbThread.rpc->getProgrammer (device))
                programmers.add (device, programmer);
            else
                device->Release();
        }

        enumerator->next();
    }

    deviceList->clear (juce::dontSendNotification);

    if (programmers.count == 0)
    {
        deviceList->setTextWhenNothingSelected ("No compatible Device");
        return;
    }

    // Ids are index plus one because a combo box id of 0 means nothing is selected;
    // comboBoxChanged subtracts the one again.
    for (int i = 0; i < programmers.count; ++i)
        deviceList->addItem (itemTextFor (*programmers.items[i].device), i + 1);

    // The lone device is selected without notification, so checkRanges has to be called directly.
    if (programmers.count == 1)
    {
        selected = &programmers.items[0];
        deviceList->setSelectedId (1, juce::dontSendNotification);
        checkRanges();
    }
    else
    {
        deviceList->setTextWhenNothingSelected ("<Select a Device>");
    }
}

void ProgramDialog::comboBoxChanged (juce::ComboBox* comboBox)
{
    // Another selection reorders the images and frees the range under a running worker.
    if (comboBox != deviceList.get() || runState != RunState::idle)
        return;

    const int id = deviceList->getSelectedId();

    // An id of 0, or one from an older list, selects nothing.
    if (id >= 1 && id <= programmers.count)
    {
        selected = &programmers.items[id - 1];
        checkRanges();
    }
}

void ProgramDialog::checkRanges()
{
    // Start stays disabled on every early return and is enabled only at the end, once all images
    // fit.
    startButton->setEnabled (false);

    if (selected == nullptr)
        return;

    // The reply to DeviceSelected is ignored; the ranges are read whatever it returns.
    uint32_t stateParam = 0;
    sendProgramState (KavraRpc::KavraProgrammer::DeviceSelected, stateParam);

    auto& programmer = *selected->programmer;
    const uint32_t numRanges = programmer.getNumRanges();
    juce::StringArray errors;

    for (uint32_t i = 0; i < zip.numFiles; ++i)
    {
        auto& file = zip.files[i];
        bool found = false;

        for (uint32_t r = 0; r < numRanges; ++r)
        {
            const auto* range = programmer.getRange ((int) r);

            // A range matches only on both kind and start address, and the first matching range
            // wins.
            if (range->kind == file.rangeKind && range->startAddress == file.loadAddress)
            {
                found = true;
                // The index is kept for programFile and for the sort below.
                file.rangeIndex = (uint16_t) r;

                // Wide enough that a size near 4 GiB cannot wrap to a small need, and a
                // range that ends before it starts offers nothing rather than nearly 4 G words.
                const uint64_t wordsNeeded = ((uint64_t) file.size + 1) / 2;
                const uint64_t wordsOffered = range->endAddress > file.loadAddress
                                                  ? range->endAddress - file.loadAddress
                                                  : 0u;

                // For example, 5 bytes need 3 words, while a range ending at 0x1002 with a load
                // address of 0x1000 offers only 2, so the image is reported.
                if (wordsNeeded > wordsOffered)
                    errors.add (displayName (file) + " too large for target");

                break;
            }
        }

        if (! found)
            errors.add ("No valid Range for " + displayName (file)
                        + juce::String::formatted (" (%04X/%08X)", (unsigned) file.rangeKind,
                                                   (unsigned) file.loadAddress));
    }

    // Errors are collected over all images, so one alert lists every problem.
    if (! errors.isEmpty())
    {
        juce::AlertWindow::showMessageBox (juce::AlertWindow::WarningIcon, "Incompatible Device",
                                           errors.joinIntoString ("\n"), "OK");
        return;
    }

    // A stable order by range: equal indices keep their relative order.
    for (bool swapped = zip.numFiles > 1; swapped;)
    {
        swapped = false;

        // For example, range indices 2, 0, 1 become 0, 1, 2 after two passes that swap, and a
        // third pass finds nothing to swap and ends the loop.
        for (uint32_t i = 0; i + 1 < zip.numFiles; ++i)
        {
            if (zip.files[i].rangeIndex > zip.files[i + 1].rangeIndex)
            {
                std::swap (zip.files[i], zip.files[i + 1]);
                swapped = true;
            }
        }
    }

    // Rows may have moved, so the table is refreshed before Start becomes usable.
    fileTable->updateContent();
    fileTable->repaint();
    startButton->setEnabled (true);
}
