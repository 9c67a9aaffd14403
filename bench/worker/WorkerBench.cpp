// Host cost of the programming worker: a 64 MiB image, stored and compressed, programmed into a
// device that answers at once and keeps nothing, against a plain read of the same package file.
// Run under xvfb-run: the worker reports to a real dialog.

#include "tests/support/ModalBoxes.h"
#include "tests/worker/ProgrammingFixture.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace
{
using namespace kavra::test;

constexpr uint32_t imageBytes = 64u << 20;

// Peak resident memory since the last reset, in KiB (Linux).
long peakKiB()
{
    // VmHWM is the peak resident set. substr skips the field name, and stol skips the spaces and
    // stops before "kB"; the result is -1 when the field is absent.
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));

    return -1;
}

long residentKiB()
{
    // VmRSS is the current resident set, read the same way.
    std::ifstream status ("/proc/self/status");

    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));

    return -1;
}

void resetPeak()
{
    // On Linux, writing 5 to clear_refs resets the peak resident set that VmHWM reports.
    std::ofstream ("/proc/self/clear_refs") << "5";
}

struct Setup
{
    // Built once, by the first benchmark that calls setup(). The package holds the raw image at
    // offset 0 and its compressed block right after it, at imageBytes.
    Setup()
    {
        ensureGui();
        const auto bytes = image (imageBytes, 5);
        const auto block = compressedBlock (bytes);

        juce::MemoryOutputStream content;
        content.write (bytes.data(), bytes.size());
        content.write (block.data(), block.size());
        package.getFile().replaceWithData (content.getData(), content.getDataSize());

        for (int i = 0; i < 2; ++i)
        {
            // Slot 0 is the stored image and slot 1 the compressed one; these indices are the
            // benchmark arguments.
            auto& slot = zip.getFileSlot (i == 0 ? "stored" : "compressed");
            slot.packageFile = package.getFile();
            slot.dataOffset = i == 0 ? 0 : imageBytes;
            slot.size = imageBytes;
            slot.compressedSize = i == 0 ? 0 : (uint32_t) block.size();
            slot.loadAddress = 0x10000;
            slot.rangeKind = 1;
        }

        DeviceSetup setup;
        // One device range of kind 1, starting at 0x10000 and spanning half the image size.
        setup.ranges = { { 0x10000, 0x10000 + (imageBytes / 2), 1 } };
        RecordingBus::get().reset (setup);
        dialog = std::make_unique<ProgramDialog> (zip, properties);
    }

    juce::TemporaryFile package { ".kz" };
    QelZip zip;
    juce::ApplicationProperties properties;
    std::unique_ptr<ProgramDialog> dialog;
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_PlainRead (benchmark::State& state)
{
    auto& s = setup();
    juce::HeapBlock<uint8_t> buffer (0x20000);

    for (auto _ : state)
    {
        juce::FileInputStream in (s.package.getFile());
        uint64_t sum = 0;

        // 512 reads of 128 KiB cover the 64 MiB of the stored image; summing one byte of each
        // keeps the reads from being optimised away.
        for (uint32_t done = 0; done < imageBytes; done += 0x20000)
        {
            in.read (buffer.get(), 0x20000);
            sum += buffer[0];
        }

        benchmark::DoNotOptimize (sum);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * imageBytes);
}

void BM_Program (benchmark::State& state)
{
    auto& s = setup();
    auto& bus = RecordingBus::get();
    auto& thread = s.dialog->usbThread;
    const auto index = (uint32_t) state.range (0);
    long peakGrowth = 0;

    for (auto _ : state)
    {
        // Each iteration resets the bus with its own setup and tells it not to keep the bytes it
        // receives.
        bus.reset (bus.setup);
        bus.keepBytes = false;
        thread.range = s.dialog->selected->programmer->getRange (0);
        thread.file = &s.zip.files[index];
        thread.fileIndex = index;
        s.dialog->currentFileIndex = (uint32_t) s.zip.numFiles;   // the chain stops after this image
        s.dialog->startButton->setVisible (true);

        // Peak growth is the peak resident size after the reset minus the resident size just
        // before it; the largest value over all iterations is reported.
        const long before = residentKiB();
        resetPeak();
        thread.startThread();
        // Waits until the bus has seen a request starting with "state 4", then waits for the
        // thread itself to end.
        runUntil ([&] { return ! bus.requestsStartingWith ("state 4").empty(); }, 600000);
        thread.waitForThreadToExit (-1);
        peakGrowth = std::max (peakGrowth, peakKiB() - before);

        // The image counts as delivered only when the bus received at least the full image and the
        // record's progress state is 4.
        if (bus.bytesReceived() < imageBytes || s.zip.files[index].progressState != 4u)
            state.SkipWithError ("the image did not reach the device");
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * imageBytes);
    state.counters["peak_MiB"] = (double) peakGrowth / 1024.0;
}

// Wall-clock time is measured, so work done on the worker thread counts as well.
BENCHMARK (BM_PlainRead)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_Program)->Arg (0)->Name ("BM_Program/stored")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_Program)->Arg (1)->Name ("BM_Program/compressed")->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
