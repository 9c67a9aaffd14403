#pragma once

#include "../archive/QelZip.h"
#include "../rpc/KavraRpc.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The main window's content: device list, image table, buttons and comment box.
class ProgramDialog : public juce::Component,
                      public juce::TableListBoxModel,
                      public juce::MessageListener,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener
{
public:
    ProgramDialog (QelZip& zip, juce::ApplicationProperties& properties);
    ~ProgramDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void handleMessage (const juce::Message& message) override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    void RefreshDevice();
    void checkRanges();
    bool programFile (unsigned index);
    void readTextPackage (juce::InputStream& stream);
    void loadTextPackageResource();   // Windows build: the text package among the executable's resources
    bool sendProgramState (KavraRpc::KavraProgrammer::eProgramState state, uint32_t& param);

    // One run programs one image into one range of the selected device.
    class UsbThread : public juce::Thread
    {
    public:
        explicit UsbThread (ProgramDialog& owner);
        ~UsbThread() override;
        void run() override;

        KavraRpc* rpc = nullptr;                                  // the dialog's service, one reference
        KavraRpc::KavraProgrammer::RangeInfo* range = nullptr;    // borrowed from the selected programmer
        QelZip::ArchivedFile* file = nullptr;                     // borrowed from the archive
        uint32_t fileIndex = 0;
        uint32_t bytesDone = 0;
        double elapsedSeconds = 0.0;
        ProgramDialog* owner = nullptr;
    };

    // Polls a program state the device reported unfinished, in a modal progress window.
    class ProgramStateTask : public juce::ThreadWithProgressWindow
    {
    public:
        ProgramStateTask (KavraRpc::KavraProgrammer::eProgramState state,
                          KavraRpc::KavraProgrammer& programmer,
                          KavraRpc::KavraProgrammer::ProgramState record);
        ~ProgramStateTask() override;
        void run() override;

        KavraRpc::KavraProgrammer::eProgramState state;
        KavraRpc::KavraProgrammer::ProgramState record;
        KavraRpc::KavraProgrammer& programmer;
    };

    class ThreadDoneMessage : public juce::MessageManager::MessageBase
    {
    public:
        ThreadDoneMessage (UsbThread& thread, const juce::String& error, bool success);
        ~ThreadDoneMessage() override;
        void messageCallback() override;

        UsbThread& thread;
        juce::String error;
        bool success;
    };

    class FileRedrawRowMessage : public juce::MessageManager::MessageBase
    {
    public:
        FileRedrawRowMessage (ProgramDialog& owner, int row);
        ~FileRedrawRowMessage() override;
        void messageCallback() override;

        ProgramDialog& owner;
        int row;
    };

    class AlertMessage : public juce::Message
    {
    public:
        AlertMessage (const juce::String& title, const juce::String& text);
        ~AlertMessage() override;

        juce::String title;
        juce::String text;
    };

    // The device-programmer pairs of the last refresh; each item owns one reference to both.
    class ProgrammerList
    {
    public:
        struct Item
        {
            KavraRpc::UsbDevice* device = nullptr;
            KavraRpc::KavraProgrammer* programmer = nullptr;
        };

        ProgrammerList() = default;
        ~ProgrammerList();
        ProgrammerList (const ProgrammerList&) = delete;
        ProgrammerList& operator= (const ProgrammerList&) = delete;

        void add (KavraRpc::UsbDevice* device, KavraRpc::KavraProgrammer* programmer);
        void clear();

        int count = 0;
        int capacity = 0;
        Item* items = nullptr;
    };

    juce::ApplicationProperties& properties;
    QelZip& zip;
    UsbThread usbThread;
    ProgrammerList::Item* selected = nullptr;
    ProgrammerList programmers;
    KavraRpc::Enumerator* enumerator = nullptr;
    uint32_t currentFileIndex = 0;

    // A run lasts from a successful Start until its chain ends. Once cancelled it can only fail,
    // whatever the worker is doing or reports, and nothing else may touch the device before it ends.
    enum class RunState { idle, programming, cancelled };
    RunState runState = RunState::idle;
    juce::String appTitle;
    juce::String welcomeText;
    juce::String successText;
    std::unique_ptr<juce::TextButton> startButton;
    std::unique_ptr<juce::TextButton> refreshButton;
    std::unique_ptr<juce::Label> deviceLabel;
    std::unique_ptr<juce::TextEditor> commentBox;
    std::unique_ptr<juce::Label> fileTypeLabel;
    std::unique_ptr<juce::ComboBox> deviceList;
    std::unique_ptr<juce::TableListBox> fileTable;
    std::unique_ptr<juce::TextButton> welcomeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramDialog)
};
