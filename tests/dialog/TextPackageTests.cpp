// The text package: which entries brand the window, which raise "Decoding" boxes.

#include "DialogFixture.h"
#include "tests/support/FakeRpc.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

using namespace kavra::test;

namespace
{
// One archive entry: its path inside the archive and its exact bytes.
struct Entry
{
    juce::String name;
    juce::MemoryBlock bytes;
};

// Copies the text without its terminating NUL, so the entry holds only the visible characters.
Entry entry (const juce::String& name, const char* text)
{
    return { name, juce::MemoryBlock (text, std::strlen (text)) };
}

// Copies the exact bytes, which may include a NUL or a byte-order mark, for cases that plain text
// cannot express.
Entry rawEntry (const juce::String& name, std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> data (bytes);
    return { name, juce::MemoryBlock (data.data(), data.size()) };
}

juce::MemoryBlock zipOf (const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;

    // Entries alternate between level 0 and level 9, so entries at even positions are stored and
    // those at odd positions are deflated. The streams read the entries' bytes in place, so
    // entries must outlive writeToStream, which runs before this function returns.
    for (size_t i = 0; i < entries.size(); ++i)
        builder.addEntry (new juce::MemoryInputStream (entries[i].bytes, false), i % 2 == 0 ? 0 : 9,
                          entries[i].name, juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// SetUp gives each test a window with a known title, so the tests can see whether an AppTitle
// entry renames it.
class TextPackage : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        FakeBus::get().reset();
        FakeBus::get().serviceAvailable = false;
        window = std::make_unique<juce::DocumentWindow> ("KAVRA-Updater V1.0.0", juce::Colours::black,
                                                         juce::DocumentWindow::allButtons, false);
        makeDialog();
    }

    void TearDown() override
    {
        DialogFixture::TearDown();
        // The window is destroyed only after the fixture's own teardown.
        window.reset();
    }

    // Reads the package; the boxes it raises are answered and kept.
    void read (const juce::MemoryBlock& package)
    {
        // Every box raised while reading is answered, and the recorded boxes are then kept for the
        // test's expectations.
        ModalAnswerer answerer;
        juce::MemoryInputStream stream (package, false);
        dialog->readTextPackage (stream);
        boxes = answerer.boxes();
    }

    std::unique_ptr<juce::DocumentWindow> window;
};

// The expected state after one package is read. An empty string means the field stays empty, and
// there is one Decoding text per unrecognised entry.
struct TextCase
{
    const char* what;
    std::vector<Entry> entries;
    juce::String appTitle, welcomeText, successText, windowTitle;
    juce::StringArray decodingTexts;
};

TEST_F (TextPackage, EntriesAreAppliedByNameIgnoringCase)
{
    // The UTF-8 bytes EF BB BF decode to U+FEFF, which must survive as the text's first character.
    const juce::String bom = juce::String::charToString (0xFEFF);
    // Only the bare names AppTitle, WelcomeText and SuccessText are recognised, in any case. A
    // file extension or a folder makes an entry unknown, and an unknown entry with content raises
    // a box reading "name:", a newline, then the text. Folders and empty entries are passed over.
    // A NUL ends the text, so a leading NUL gives an empty title, and the window title then
    // becomes empty too. When an entry comes twice, the later one wins.
    const std::vector<TextCase> cases = {
        { "all three", { entry ("AppTitle", "Brand"), entry ("WelcomeText", "Hello\r\nthere"), entry ("SuccessText", "Done") },
          "Brand", "Hello\r\nthere", "Done", "Brand", {} },
        { "lower case", { entry ("apptitle", "lower") }, "lower", "", "", "lower", {} },
        { "upper case", { entry ("APPTITLE", "UPPER") }, "UPPER", "", "", "UPPER", {} },
        { "welcome and success text in other cases", { entry ("welcometext", "hi"), entry ("SUCCESSTEXT", "done") },
          "", "hi", "done", "KAVRA-Updater V1.0.0", {} },
        { "extension and folder", { entry ("AppTitle.txt", "x"), entry ("texts/AppTitle", "y") },
          "", "", "", "KAVRA-Updater V1.0.0", { "AppTitle.txt:\nx", "texts/AppTitle:\ny" } },
        { "folder and empty entries", { rawEntry ("texts/", {}), rawEntry ("WelcomeText", {}), entry ("Other", "z") },
          "", "", "", "KAVRA-Updater V1.0.0", { "Other:\nz" } },
        { "NUL first", { rawEntry ("AppTitle", { 0, 'a', 'b' }) }, "", "", "", "", {} },
        { "NUL ends the text", { rawEntry ("SuccessText", { 'o', 'k', 0, 'x' }) }, "", "", "ok", "KAVRA-Updater V1.0.0", {} },
        { "BOM kept", { rawEntry ("SuccessText", { 0xEF, 0xBB, 0xBF, 'h', 'i' }) }, "", "", bom + "hi", "KAVRA-Updater V1.0.0", {} },
        { "later wins", { entry ("AppTitle", "first"), entry ("apptitle", "second") }, "second", "", "", "second", {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialog.reset();
        // Each case resets the window's title, because an AppTitle from an earlier case renames
        // it.
        window->setName ("KAVRA-Updater V1.0.0");
        makeDialog();
        read (zipOf (c.entries));

        EXPECT_EQ (dialog->appTitle, c.appTitle);
        EXPECT_EQ (dialog->welcomeText, c.welcomeText);
        EXPECT_EQ (dialog->successText, c.successText);
        EXPECT_EQ (window->getName(), c.windowTitle);
        // The welcome button is visible exactly when the package supplied welcome text.
        EXPECT_EQ (dialog->welcomeButton->isVisible(), c.welcomeText.isNotEmpty());

        // Boxes are compared in archive order. Each must be a warning titled Decoding with a
        // single OK.
        ASSERT_EQ (boxes.size(), (size_t) c.decodingTexts.size());
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            EXPECT_EQ (boxes[i].title, "Decoding");
            EXPECT_EQ (boxes[i].icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (boxes[i].text, c.decodingTexts[(int) i]);
            EXPECT_EQ (boxes[i].buttons, juce::StringArray ("OK"));
        }
    }
}

// Overwrites the uncompressed size that the archive's local and central headers declare.
void declareUncompressedSize (juce::MemoryBlock& zip, uint32_t size)
{
    // Every byte offset is tested as a possible header. A local header keeps the uncompressed size
    // at offset 22 and a central header at offset 24, both little-endian. The bound of 28 keeps
    // the central field inside the block.
    auto* bytes = static_cast<uint8_t*> (zip.getData());

    for (size_t i = 0; i + 28 <= zip.getSize(); ++i)
    {
        const auto signature = juce::ByteOrder::littleEndianInt (bytes + i);

        const size_t field = signature == 0x04034b50 ? 22 : signature == 0x02014b50 ? 24 : 0;

        for (size_t b = 0; field != 0 && b < 4; ++b)
            bytes[i + field + b] = (uint8_t) (size >> (8 * b));
    }
}

// Lowers the process's address space to what it uses now plus some room, for one scope.
class AddressSpaceLimit
{
public:
    // Sets the soft limit to the process's current size plus room. The first field of
    // /proc/self/statm is that size in pages, and it is multiplied by the page size. If the file
    // cannot be read, pages stays 0 and the limit is room alone.
    explicit AddressSpaceLimit (size_t room)
    {
        getrlimit (RLIMIT_AS, &saved);
        size_t pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        rlimit lowered = saved;
        lowered.rlim_cur = (rlim_t) (pages * (size_t) sysconf (_SC_PAGESIZE) + room);
        setrlimit (RLIMIT_AS, &lowered);
    }

    // Puts back the limits in force before the scope, so later tests are not constrained.
    ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &saved); }

private:
    rlimit saved {};
};

// A damaged package may declare gigabytes for a five-byte title: the program must not try to
// allocate them (a 32-bit process cannot, and the failed allocation ended in a crash).
TEST_F (TextPackage, DeclaredSizeIsNeverAllocated)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
#endif
    // The title is the second entry, so it is deflated: the reader of a stored one reports its
    // stored size, which the archive cannot overstate.
    auto package = zipOf ({ rawEntry ("texts/", {}), entry ("AppTitle", "Brand") });
    // Both headers now declare 0xFFFFFFF0 bytes for the five-byte title.
    declareUncompressedSize (package, 0xFFFFFFF0u);

    {
        // 512u << 20 is 536870912 bytes of room, far below the roughly 4 GiB declared, so an
        // allocation of the declared size would fail inside this scope.
        AddressSpaceLimit limit (512u << 20);
        read (package);
    }

    // The title's real five bytes are still read despite the false size.
    EXPECT_EQ (dialog->appTitle, "Brand");
}

TEST_F (TextPackage, WelcomeShowsOnceTheMessageLoopRuns)
{
    // Reading only queues the welcome. Its box appears once the loop is pumped, which is why the
    // answerer is created afterwards.
    read (zipOf ({ entry ("WelcomeText", "Welcome aboard") }));

    ModalAnswerer answerer;
    ASSERT_TRUE (runUntil ([&] { return ! answerer.boxes().empty() && findModalBox() == nullptr; }));
    ASSERT_EQ (answerer.boxes().size(), 1u);
    EXPECT_EQ (answerer.boxes()[0].title, "");   // no AppTitle entry
    EXPECT_EQ (answerer.boxes()[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (answerer.boxes()[0].text, "Welcome aboard");
    EXPECT_EQ (answerer.boxes()[0].buttons, juce::StringArray ("OK"));
    EXPECT_TRUE (dialog->welcomeButton->isVisible());
}

TEST_F (TextPackage, NoArchiveChangesNothing)
{
    // Neither bytes that are not an archive nor an empty archive change the texts, the window
    // title or the button, and neither raises a box.
    const char notZip[] = "this is not a zip archive";
    read (juce::MemoryBlock (notZip, sizeof (notZip)));
    read (zipOf ({}));

    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (dialog->appTitle, "");
    EXPECT_EQ (window->getName(), "KAVRA-Updater V1.0.0");
    EXPECT_FALSE (dialog->welcomeButton->isVisible());
}

TEST_F (TextPackage, WelcomeNotYetShownIsDroppedWithTheDialog)
{
    read (zipOf ({ entry ("WelcomeText", "never seen") }));
    // The welcome is queued but the dialog is destroyed before the loop runs.
    dialog.reset();

    ModalAnswerer answerer;
    // Pumping the loop afterwards must raise no box, because the queued welcome went with the
    // dialog.
    pump (200);
    EXPECT_TRUE (answerer.boxes().empty());
}
} // namespace
