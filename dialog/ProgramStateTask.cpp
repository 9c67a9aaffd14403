#include "ProgramDialog.h"

namespace
{
    using ProgramState = KavraRpc::KavraProgrammer::ProgramState;

    // The device's message: up to the first NUL, at most all 64 bytes, each byte one Latin-1 character.
    juce::String messageOf (const ProgramState& record)
    {
        juce::String result;

        for (auto byte : record.message)
        {
            if (byte == 0)
                break;

            result += juce::String::charToString ((juce::juce_wchar) (unsigned char) byte);
        }

        return result;
    }
}

ProgramDialog::ProgramStateTask::ProgramStateTask (KavraRpc::KavraProgrammer::eProgramState stateToPoll,
                                                   KavraRpc::KavraProgrammer& programmerToPoll,
                                                   KavraRpc::KavraProgrammer::ProgramState firstReply)
    : juce::ThreadWithProgressWindow ("Waiting for operation to complete...", true, false, 10000, {}, nullptr),
      state (stateToPoll),
      record (firstReply),
      programmer (programmerToPoll)
{
    const auto message = messageOf (record);

    if (message.isNotEmpty())
        setStatusMessage (message);
}

ProgramDialog::ProgramStateTask::~ProgramStateTask()
{
    stopThread (10000);
}

void ProgramDialog::ProgramStateTask::run()
{
    for (;;)
    {
        setProgress (record.progress / 100.0);

        if (record.delayMs != 0)
            juce::Thread::sleep (record.delayMs);

        if (threadShouldExit())
            return;

        record.message[0] = 0;

        if (! programmer.programState (state, record))
            return;

        const auto message = messageOf (record);

        if (message.isNotEmpty())
            setStatusMessage (message);

        if (record.progress == 0xFFFF)
            return;
    }
}

bool ProgramDialog::sendProgramState (KavraRpc::KavraProgrammer::eProgramState state, uint32_t& param)
{
    if (selected == nullptr)
        return false;

    ProgramState record {};
    record.progress = 0xFFFF;
    record.delayMs = 50;
    record.param = param;

    auto& programmer = *selected->programmer;
    const bool ok = programmer.programState (state, record);

    if (ok && record.progress != 0xFFFF)
    {
        ProgramStateTask task (state, programmer, record);

        // Like runThread, but a quit request ends the wait: runThread would spin for ever
        // once the message loop has stopped dispatching, so the program could not close.
        // The window leaves its modal state when the thread has ended.
        task.launchThread();

        while (task.getAlertWindow()->isCurrentlyModal (false))
            if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (5))
                break;
    }

    if (ok)
        param = record.param;

    return ok;
}
