// The macOS service: its shared platform state and its clock.
#include "MacTransportTest.h"

#include <chrono>
#include <cstring>

namespace
{
using Service = MacTransportTest;

TEST_F (Service, SharedStateLivesWhileAnyServiceDoes)
{
    ASSERT_EQ (MacIf::RefCount, 1);
    MacIf* const shared = MacIf::theIf.get();
    ASSERT_NE (shared, nullptr);
    EXPECT_STREQ (MacIf::szDeviceClass, "IOUSBDevice");
    EXPECT_EQ (MacIf::theMasterPort, kIOMasterPortDefault);

    Released<KavraRpc> second (createRpc());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (MacIf::RefCount, 2);
    EXPECT_EQ (MacIf::theIf.get(), shared);

    rpc.reset();
    EXPECT_EQ (MacIf::RefCount, 1);
    EXPECT_EQ (MacIf::theIf.get(), shared);

    second.reset();
    EXPECT_EQ (MacIf::RefCount, 0);
    EXPECT_EQ (MacIf::theIf, nullptr);

    // A later service sets everything up again and can enumerate.
    attach();
    rpc.reset (createRpc());
    EXPECT_EQ (MacIf::RefCount, 1);
    EXPECT_NE (MacIf::theIf, nullptr);
    EXPECT_EQ (discover().size(), 1u);
}

TEST_F (Service, ReferenceKeepsTheServiceAlive)
{
    rpc->Reference();
    rpc->Release();
    EXPECT_EQ (MacIf::RefCount, 1);
    EXPECT_EQ (rpc->getReferenceCount(), 1);
}

struct Timebase
{
    uint32_t numer;
    uint32_t denom;
};

void PrintTo (const Timebase& t, std::ostream* os)
{
    *os << t.numer << "/" << t.denom;
}


class TimeStamps : public MacTransportTest, public ::testing::WithParamInterface<Timebase>
{
};

TEST_P (TimeStamps, OneSecondApartDifferByOne)
{
    iokitstandin::setTimebase (GetParam().numer, GetParam().denom);
    Released<KavraRpc> service (createRpc());  // the timebase is read when the service is made

    const double before = service->getTimeStamp();
    iokitstandin::advanceClock (std::chrono::seconds (1));
    const double after = service->getTimeStamp();

    // The host's own clock moves on a little between the two readings.
    EXPECT_NEAR (after - before, 1.0, 1e-3);
    EXPECT_GT (after - before, 1.0 - 1e-6);
}

INSTANTIATE_TEST_SUITE_P (Mac, TimeStamps,
                          ::testing::Values (Timebase { 1, 1 }, Timebase { 125, 3 }, Timebase { 3, 125 }));
} // namespace
