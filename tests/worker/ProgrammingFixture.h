#pragma once

// A real dialog over the recording device, with images written into a package file.
//
//   class MyTest : public kavra::test::ProgrammingFixture {};
//   TEST_F (MyTest, X) { open ({ storedImage (image (100)) }); runWorker (0); EXPECT_TRUE (outcome().success); }

#include "RecordingRpc.h"
#include "dialog/ProgramDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kavra::test
{

struct ImageSetup
{
    std::vector<uint8_t> bytes;     // the image as the device should receive it
    bool compressed = false;
    uint32_t loadAddress = 0x10000;
    uint16_t rangeKind = 1;
    std::vector<uint8_t> block;     // compressed: the stored block; empty: made from bytes
};

std::vector<uint8_t> image (size_t size, uint32_t seed = 1);                // pseudo-random bytes
std::vector<uint8_t> compressedBlock (const std::vector<uint8_t>& bytes);   // "zFED" header + deflate
ImageSetup storedImage (std::vector<uint8_t> bytes, uint32_t loadAddress = 0x10000);
ImageSetup compressedImage (std::vector<uint8_t> bytes, uint32_t loadAddress = 0x10000);

// bytes followed by 0xFF up to the next multiple of fragmentBytes.
std::vector<uint8_t> padded (std::vector<uint8_t> bytes, size_t fragmentBytes);

struct Outcome
{
    bool success = false;
    juce::String error;             // the red text of a failed run
};

struct RowSnapshot
{
    std::string request;            // the request during which the row was read
    uint32_t state = 0;
    uint16_t percent = 0;
};

class ProgrammingFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the images into a package file (after `base` bytes of padding), fills the archive
    // with them and builds the dialog, which selects the device and checks the ranges.
    void open (const std::vector<ImageSetup>& images, DeviceSetup setup = {}, uint32_t base = 0);

    // Runs the worker alone on image index and waits for its done message.
    void runWorker (unsigned index);
    bool waitForRequest (const std::string& prefix, size_t count = 1, int timeoutMs = 20000);

    // What the done message left on screen.
    Outcome outcome() const;

    // Requests without the program states.
    std::vector<std::string> deviceRequests() const;
    std::vector<RowSnapshot> rows() const;

    // Decides each request (after the row is read); unset: accept all.
    std::function<bool (const std::string& request)> accept;

    RecordingBus& bus = RecordingBus::get();
    QelZip zip;
    juce::ApplicationProperties properties;
    std::unique_ptr<ProgramDialog> dialog;
    std::unique_ptr<juce::TemporaryFile> package;

private:
    mutable std::mutex rowLock;
    std::vector<RowSnapshot> rowLog;
};

} // namespace kavra::test
