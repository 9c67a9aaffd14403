// The package copy task: block sizes, progress, failed writes, short input and a copy
// buffer that cannot be had, made so by this program's own allocation functions.

#include "platform/win/QelZip_WriteTask.h"
#include "tests/support/ModalBoxes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Replaces the global operator new and delete so that a request for exactly 1 MiB can be made to
// fail on demand. With that in place, QelZip::WriteTask is run over a table of copy cases. A
// ScriptedOutput records each write size and fails a chosen write. Each case checks the write
// sizes, the progress bar, the input position, the error text appended to the caller's string and
// the bytes that reached the file. Further tests copy to outputs that cannot take the data, and
// run the task on its own thread. MiB is also the expected block size of every full write.
constexpr uint32_t MiB = 1024 * 1024;

// While set, 1 MiB (the copy buffer) cannot be had.
std::atomic<bool> failCopyBuffer { false };

// Sets it for a scope, which a throw leaves too.
struct CopyBufferFailing
{
    explicit CopyBufferFailing (bool fails) { failCopyBuffer = fails; }
    ~CopyBufferFailing() { failCopyBuffer = false; }
};

// Fails only a request of exactly 1 MiB, and only while the flag is set. A zero-byte request
// becomes malloc(1), so a successful new of size 0 still returns a non-null pointer.
void* allocate (std::size_t size) noexcept
{
    return failCopyBuffer && size == MiB ? nullptr : std::malloc (size == 0 ? 1 : size);
}
} // namespace

// Every new form funnels into allocate(), so the copy buffer fails whichever form the task uses.
// The throwing forms turn null into std::bad_alloc, while the nothrow forms return null.
void* operator new (std::size_t size)
{
    if (void* memory = allocate (size))
        return memory;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate (size);
}

// Out of line, so that the compiler does not take a free() of new's memory for a mismatch.
[[gnu::noinline]] void operator delete (void* memory) noexcept
{
    std::free (memory);
}

// Every delete form ends in the one free(), which matches the malloc() in allocate(). Size
// arguments are ignored.
void operator delete (void* memory, std::size_t) noexcept
{
    operator delete (memory);
}

void operator delete (void* memory, const std::nothrow_t&) noexcept
{
    operator delete (memory);
}

void operator delete[] (void* memory) noexcept
{
    operator delete (memory);
}

void operator delete[] (void* memory, std::size_t) noexcept
{
    operator delete (memory);
}

void operator delete[] (void* memory, const std::nothrow_t&) noexcept
{
    operator delete (memory);
}

namespace
{
// This value is set before run(), so a case that still expects 0.25 afterwards shows the task
// never changed the progress.
constexpr double untouched = 0.25;   // the progress a task starts with here
const juce::String earlierLine = "earlier line\n";

// A file output stream whose write number failAt fails; it notes the size of every write asked for.
class ScriptedOutput : public juce::FileOutputStream
{
public:
    // Writes are numbered from 1, so a failAt of 0 never matches.
    ScriptedOutput (const juce::File& file, int failAtWrite) : juce::FileOutputStream (file), failAt (failAtWrite) {}

    bool write (const void* data, size_t bytes) override
    {
        writes.push_back (bytes);
        // A write is recorded before the check, so the failing write shows up in writes even
        // though none of its bytes reach the file.
        return (int) writes.size() != failAt && juce::FileOutputStream::write (data, bytes);
    }

    std::vector<size_t> writes;

private:
    int failAt;
};

// The value the task's progress bar shows.
double progressOf (QelZip::WriteTask& task)
{
    // Looks among the alert window's children for a progress bar and reads its value through the
    // accessibility value interface. With no bar it records a test failure and returns -1.
    for (auto* child : task.getAlertWindow()->getChildren())
        if (auto* bar = dynamic_cast<juce::ProgressBar*> (child))
            if (auto* handler = bar->getAccessibilityHandler())
                if (auto* value = handler->getValueInterface())
                    return value->getCurrentValue();

    ADD_FAILURE() << "no progress bar";
    return -1.0;
}

class WriteTaskTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { kavra::test::ensureGui(); }

    void SetUp() override
    {
        // A fresh folder per test, named with a UUID, keeps runs apart. TearDown removes it with
        // everything it holds.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("writetask-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File inputFile (const juce::String& name, uint32_t bytes)
    {
        // The pattern i * 31 + 7, cut to one byte, makes neighbouring bytes differ. A shifted or
        // dropped byte therefore fails the memcmp below.
        juce::MemoryBlock data (bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = (char) (i * 31 + 7);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file;
    }

    juce::File folder;
};

struct CopyCase
{
    const char* name;
    uint32_t total;
    uint32_t available;        // bytes the input holds
    int failingWrite;          // 0: none fails
    const char* inputName;
    std::vector<size_t> writes;
    double progress;
    uint32_t outputBytes;
    int64_t inputPosition;
    const char* reportedName;  // null: no error line; "": the whole input path
    bool noBuffer = false;     // the copy buffer cannot be had
};

// Worked example: "a block and one byte" copies MiB + 1 bytes as writes of MiB and 1, and the bar
// ends at MiB / (MiB + 1). When the first write fails, no progress is shown (untouched) and the
// input is already at MiB, since that block was read. With no copy buffer, nothing is read or
// written at all.
const CopyCase copyCases[] = {
    { "nothing to copy", 0, 10, 0, "package.kz", {}, untouched, 0, 0, nullptr },
    { "one whole block", MiB, MiB, 0, "package.kz", { MiB }, 0.0, MiB, MiB, nullptr },
    { "a block and one byte", MiB + 1, MiB + 1, 0, "package.kz", { MiB, 1 }, MiB / (MiB + 1.0), MiB + 1, MiB + 1,
      nullptr },
    { "the first write fails", 2 * MiB, 2 * MiB, 1, "package.kz", { MiB }, untouched, 0, MiB, "" },
    { "the third write fails", 3 * MiB + 5, 3 * MiB + 5, 3, "package.kz", { MiB, MiB, MiB },
      MiB / (3.0 * MiB + 5), 2 * MiB, 3 * MiB, "" },
    { "the input ends early", MiB + 100, MiB + 10, 0, "package.kz", { MiB, 10 }, 0.0, MiB + 10, MiB + 10, "" },
    { "a name after a backslash", MiB, MiB, 1, "win\\package.kz", { MiB }, untouched, 0, MiB, "package.kz" },
    { "no copy buffer", MiB, MiB, 0, "package.kz", {}, untouched, 0, 0, "", true },
};

TEST_F (WriteTaskTest, CopiesWholeBlocksAndReportsAFailedCopyOnce)
{
    for (const auto& c : copyCases)
    {
        SCOPED_TRACE (c.name);
        const auto source = inputFile (c.inputName, c.available);
        const auto target = folder.getChildFile ("copy.bin");
        target.deleteFile();

        // errors starts with a line of its own, to show that the task appends its report and keeps
        // what was already there.
        juce::String errors = earlierLine;
        {
            juce::FileInputStream input (source);
            ScriptedOutput output (target, c.failingWrite);
            ASSERT_TRUE (input.openedOk() && output.openedOk());

            QelZip::WriteTask task (&input, &output, errors, c.total);
            task.getAlertWindow()->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            task.setProgress (untouched);
            {
                // The 1 MiB failure is on only around run(), so the 1 MiB blocks that inputFile
                // and loadFileAsData request outside it still succeed. The guard clears the flag
                // even if run() throws.
                const CopyBufferFailing failing (c.noBuffer);
                task.run();
            }

            EXPECT_EQ (output.writes, c.writes);
            EXPECT_DOUBLE_EQ (progressOf (task), c.progress);
            EXPECT_EQ (input.getPosition(), c.inputPosition);
            task.getAlertWindow()->removeFromDesktop();
        }

        juce::String expectedErrors = earlierLine;
        // An empty reportedName stands for the whole input path. Otherwise only the name given is
        // expected before ": can't copy Data", e.g. package.kz for an input named win\package.kz.
        if (c.reportedName != nullptr)
            expectedErrors << (*c.reportedName != 0 ? juce::String (c.reportedName) : source.getFullPathName())
                           << ": can't copy Data\n";
        EXPECT_EQ (errors, expectedErrors);

        juce::MemoryBlock written, original;
        target.loadFileAsData (written);
        source.loadFileAsData (original);
        ASSERT_EQ (written.getSize(), c.outputBytes);
        // Only the bytes that reached the file are compared, e.g. the first 2 MiB of the source
        // when the third write fails.
        if (c.outputBytes > 0)
        {
            EXPECT_EQ (std::memcmp (written.getData(), original.getData(), c.outputBytes), 0);
        }
    }
}

TEST_F (WriteTaskTest, OutputFileThatCannotTakeTheDataIsReported)
{
    struct Case
    {
        const char* name;
        juce::File target;
        uint32_t total;
        bool reported;
    };
    // The last case shows that with nothing to copy, no error is reported even though the output
    // could not be opened.
    const Case cases[] = {
        { "a device that is always full", juce::File ("/dev/full"), MiB, true },
        // A small write is only buffered: the failure shows when the stream is flushed.
        { "a small copy to a device that is always full", juce::File ("/dev/full"), 10, true },
        { "a file that could not be opened", folder.getChildFile ("missing/copy.bin"), 10, true },
        { "nothing to copy", folder.getChildFile ("missing/copy.bin"), 0, false },
    };

    const auto source = inputFile ("package.kz", MiB);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // /dev/full exists only on some systems; where it is missing, those cases are skipped.
        if (c.target.getFullPathName() == "/dev/full" && ! c.target.exists())
            continue;

        juce::String errors;
        juce::FileInputStream input (source);
        juce::FileOutputStream output (c.target);
        QelZip::WriteTask task (&input, &output, errors, c.total);
        task.run();
        EXPECT_EQ (errors, c.reported ? source.getFullPathName() + ": can't copy Data\n" : juce::String());
    }
}

TEST_F (WriteTaskTest, RunsOnItsOwnThreadUnderTheProgressWindow)
{
    // 2 MiB + 3 bytes take three blocks, the last holding 3 bytes, so the threaded run must carry
    // a partial block. runThread() must return true, and the copy must match the source byte for
    // byte.
    const auto source = inputFile ("package.kz", 2 * MiB + 3);
    const auto target = folder.getChildFile ("copy.bin");
    juce::String errors;
    {
        juce::FileInputStream input (source);
        juce::FileOutputStream output (target);
        QelZip::WriteTask task (&input, &output, errors, 2 * MiB + 3);
        EXPECT_TRUE (task.runThread());
    }

    EXPECT_EQ (errors, juce::String());
    juce::MemoryBlock written, original;
    target.loadFileAsData (written);
    source.loadFileAsData (original);
    EXPECT_EQ (written, original);
}
} // namespace
