/*
 * Runs one set of tests against a backend through the public driver calls, so a simulated and a
 * real one can be held to the same behaviour. SetUp installs what Create() returns, Open()
 * remembers the handles it gives out, and TearDown closes them before the backend is taken away.
 * Tests look up pipes by type and direction instead of fixed numbers, then compare the errno value
 * and the URB status after a call. The hooks change the device from outside the driver calls, for
 * example to stall or unplug it. A new test must also be named in the registration list at the
 * end.
 */
#pragma once

// What every driver backend must do, as the control panel relies on it. A backend joins by
// deriving from DriverContract and instantiating the suite with its class:
//     INSTANTIATE_TYPED_TEST_SUITE_P(Name, DriverContractSuite, MyBackendContract);
// Its Create() gives a backend with an unprogrammed board at "Vexa-0" and nothing at
// "Vexa-5"; the hooks act on the device behind a number as a test bench would.

#include "DriverCalls.h"
#include "OurFirmware.h"
#include "platform/DriverBackend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace varnel::test {

class DriverContract : public ::testing::Test {
protected:
    // Called once per test from SetUp. The tests for missing firmware rely on a board that no
    // earlier test has programmed.
    virtual std::shared_ptr<DriverBackend> Create() = 0;
    // Handles open at this moment must fail with ENODEV from now on, and a blocked call must end
    // with the same error.
    virtual void Unplug(unsigned device) = 0;
    // Brings the device back under the same number for new opens. Handles from before the
    // unplugging stay dead.
    virtual void Replug(unsigned device) = 0;
    // Takes the endpoint address from the pipe entry, not the pipe number that transfers use.
    virtual void StallEndpoint(unsigned device, std::uint8_t endpointAddress) = 0;
    // Arms the device so that the next call to it hangs until ReleaseBlocked() or Unplug().
    virtual void BlockNextCall(unsigned device) = 0;
    // Returns true once a call is really held. Without this wait, a call on a second handle could
    // be the one that gets caught.
    virtual bool WaitUntilBlocked(unsigned device, std::chrono::milliseconds timeout) = 0;
    virtual void ReleaseBlocked(unsigned device) = 0;
    // Returned by value and indexed by address, so a test can keep one copy and compare it with a
    // later one.
    virtual std::vector<std::uint8_t> ExternalMemory(unsigned device) = 0;
    // Whether the bus behind the backend gives a frame number; where it does not, the
    // control fails as not supported.
    virtual bool HasFrameNumber() const { return true; }

    void SetUp() override { InstallDriverBackend(Create()); }
    void TearDown() override
    {
        // Handles are closed while the backend that gave them is still installed, including those
        // whose device was unplugged.
        for (DriverHandle h : m_opened)
            CloseDriver(h);
        InstallDriverBackend(nullptr);
    }

    DriverHandle Open(const char* name = "Vexa-0")
    {
        // A failed open stores nothing and returns the invalid handle, leaving the last driver
        // error for the test to read.
        const DriverHandle h = OpenDriver(name);
        if (h != kInvalidDriverHandle)
            m_opened.push_back(h);
        return h;
    }

    std::vector<std::uint8_t> PipeInfo(DriverHandle h)
    {
        CallResult r = Call(h, IoctlCode::PipeInfo, kPipeInfoSize);
        EXPECT_TRUE(r.ok) << r.error;
        // Cuts the buffer to the bytes returned, so that two results can be compared whole and the
        // size checked against the pipe count.
        r.data.resize(r.returned);
        return r.data;
    }

    // First pipe of that type and direction in the current setting.
    std::optional<std::uint32_t> FindPipe(DriverHandle h, std::uint32_t type, bool in)
    {
        // The result is the index in the pipe list, which is what PipeArg() sends, and not the
        // endpoint number. It holds for the current alternate setting only, so look it up again
        // after changing the setting.
        const auto info = PipeInfo(h);
        for (std::uint32_t i = 0; i < PipeInfoLayout::PipeCount(info); ++i) {
            const auto e = PipeInfoLayout::Entry(info, i);
            if (e && e->pipeType == type && e->IsIn() == in)
                return i;
        }
        return std::nullopt;
    }

private:
    std::vector<DriverHandle> m_opened;
};

// The base class depends on the template parameter, so the tests must reach its members through
// this->.
template <typename Backend>
class DriverContractSuite : public Backend {};

TYPED_TEST_SUITE_P(DriverContractSuite);

// Pipe types as the pipe entries give them, numbered like the USB transfer types, where 0 is
// control.
constexpr std::uint32_t kIso = 1, kBulk = 2, kInterrupt = 3;
// URB status values the tests pair with errno values: a stall with EPIPE, no response with
// ETIMEDOUT, an invalid request with EINVAL.
constexpr std::uint32_t kUrbStall = 0xC0000004, kUrbNotResponding = 0xC0000005, kUrbInvalid = 0x80000300;

TYPED_TEST_P(DriverContractSuite, DescriptorsAreStandardAndCutToTheCallersLength)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    const CallResult device = Call(h, IoctlCode::DeviceDescriptor, kDeviceDescriptorSize);
    ASSERT_TRUE(device.ok);
    EXPECT_EQ(device.returned, 18u);
    EXPECT_EQ(device.data[0], 18);
    EXPECT_EQ(device.data[1], 1);
    EXPECT_EQ(device.data[17], 1) << "one configuration";
    // A short buffer is no error here: the call succeeds with the first 8 bytes, which must match
    // the full descriptor.
    const CallResult head = Call(h, IoctlCode::DeviceDescriptor, 8);
    ASSERT_TRUE(head.ok);
    EXPECT_EQ(head.returned, 8u);
    EXPECT_TRUE(std::equal(head.data.begin(), head.data.end(), device.data.begin()));

    // The first 9 bytes are the configuration header, whose total length at offset 2 tells how
    // much to ask for next.
    const CallResult first = Call(h, IoctlCode::ConfigDescriptor, 9);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.returned, 9u);
    const std::uint16_t total = ReadLe16(first.data, 2);
    ASSERT_GT(total, 9);
    // Asks for 100 bytes too many; the driver must report the real total, not the buffer size.
    const CallResult whole = Call(h, IoctlCode::ConfigDescriptor, total + 100u);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.returned, total);
    // Walk the set: its lengths add up, and interface 0 comes in at least two settings.
    std::size_t at = 0;
    int settings = 0;
    while (at < total) {
        // A length of 0 would keep the walk in place for ever, and even the smallest descriptor
        // has a length and a type byte.
        ASSERT_GE(whole.data[at], 2u);
        // Type 4 is an interface descriptor, and the byte after it is the interface number. An
        // interface has one such descriptor per alternate setting.
        if (whole.data[at + 1] == 4 && whole.data[at + 2] == 0)
            ++settings;
        at += whole.data[at];
    }
    // A last descriptor that ran past the total would leave at above it and fail here.
    EXPECT_EQ(at, total);
    EXPECT_GE(settings, 2);
}

TYPED_TEST_P(DriverContractSuite, PipeInfoFollowsTheAlternateSetting)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    const auto setting0 = this->PipeInfo(h);
    const std::uint32_t count = PipeInfoLayout::PipeCount(setting0);
    EXPECT_EQ(setting0.size(), PipeInfoLayout::kFirstEntryOffset + PipeEntry::kSize * count);
    // Gathers endpoint numbers by direction. Equal sets mean that a bulk endpoint number that can
    // be read can also be written.
    std::set<unsigned> bulkInNumbers, bulkOutNumbers;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto e = *PipeInfoLayout::Entry(setting0, i);
        if (e.pipeType == kBulk)
            (e.IsIn() ? bulkInNumbers : bulkOutNumbers).insert(e.EndpointNumber());
    }
    EXPECT_GE(bulkInNumbers.size(), 2u);
    EXPECT_EQ(bulkInNumbers, bulkOutNumbers);
    EXPECT_TRUE(this->FindPipe(h, kInterrupt, true));
    EXPECT_TRUE(this->FindPipe(h, kIso, true));
    EXPECT_TRUE(this->FindPipe(h, kIso, false));

    const InterfaceSelectRecord alt1{0, 1};
    ASSERT_TRUE(Call(h, IoctlCode::SetInterface, alt1.Encode(), {}).ok);
    EXPECT_NE(this->PipeInfo(h), setting0);
    // Interface 0 has no setting 9, and there is no interface 3. Both must be refused with EINVAL.
    for (const InterfaceSelectRecord bad : {InterfaceSelectRecord{0, 9}, InterfaceSelectRecord{3, 0}}) {
        const CallResult r = Call(h, IoctlCode::SetInterface, bad.Encode(), {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, EINVAL);
    }
    ASSERT_TRUE(Call(h, IoctlCode::SetInterface, InterfaceSelectRecord{0, 0}.Encode(), {}).ok);
    // Setting 0 must give exactly the pipe list it gave at the start, after the change to setting
    // 1 and the two refused requests.
    EXPECT_EQ(this->PipeInfo(h), setting0);
    // Unlike a descriptor, a pipe list that does not fit the buffer is an error.
    const CallResult small = Call(h, IoctlCode::PipeInfo, 16);
    EXPECT_FALSE(small.ok) << "a record cut short must not pass as complete";
}

TYPED_TEST_P(DriverContractSuite, StringDescriptorsAreUtf16AndMissingOnesStall)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    // The language asked for is 0x001B although the device lists 0x0409, and the strings must come
    // all the same.
    const auto get = [&](std::uint8_t index, std::size_t size) {
        return Call(h, IoctlCode::StringDescriptor, StringRequestRecord{index, 0x001B}.Encode(),
                    std::vector<std::uint8_t>(size));
    };
    const CallResult languages = get(0, 255);
    ASSERT_TRUE(languages.ok);
    // Two header bytes and one language number of two bytes make 4.
    EXPECT_EQ(languages.returned, 4u);
    EXPECT_EQ(ReadLe16(languages.data, 2), 0x0409);
    for (std::uint8_t index : {1, 2, 3}) {
        // Even when cut to 4 bytes, the first byte gives the full length of the string, which the
        // second request must then return.
        const CallResult head = get(index, 4);
        ASSERT_TRUE(head.ok) << int(index);
        EXPECT_EQ(head.returned, 4u);
        const std::uint8_t length = head.data[0];
        EXPECT_EQ(head.data[1], 3);
        const CallResult whole = get(index, 255);
        ASSERT_EQ(whole.returned, length);
        EXPECT_EQ(length % 2, 0);
        // Starts behind the length and type bytes and takes two bytes per character, low byte
        // first.
        for (std::size_t i = 2; i < length; i += 2)
            EXPECT_TRUE(whole.data[i] >= 0x20 && whole.data[i + 1] == 0) << "ASCII text in UTF-16LE";
    }
    const CallResult missing = get(9, 255);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, EPIPE);
}

TYPED_TEST_P(DriverContractSuite, BulkPipesCheckDirectionAndTimeOutWithoutFirmware)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    const auto out = this->FindPipe(h, kBulk, false);
    const auto in = this->FindPipe(h, kBulk, true);
    ASSERT_TRUE(out && in);
    // The OUT endpoint takes the data even though no firmware runs to fetch it.
    const CallResult write = Call(h, IoctlCode::BulkWrite, PipeArg(*out), std::vector<std::uint8_t>(64, 0xAA));
    EXPECT_TRUE(write.ok);
    EXPECT_EQ(write.returned, 64u);
    EXPECT_EQ(UrbStatus(h), 0u);

    // Nothing fills the IN endpoint without firmware, so the read ends in a timeout and not in a
    // stall.
    const CallResult read = Call(h, IoctlCode::BulkRead, PipeArg(*in), std::vector<std::uint8_t>(64));
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, ETIMEDOUT);
    EXPECT_EQ(UrbStatus(h), kUrbNotResponding);

    struct Case {
        std::uint32_t code;
        std::uint32_t pipe;
    };
    // The first two cases use a real pipe in the wrong direction, the others a pipe number that
    // does not exist. They must be refused as invalid, not time out.
    for (const Case c :
         {Case{IoctlCode::BulkWrite, *in}, Case{IoctlCode::BulkRead, *out}, Case{IoctlCode::BulkWrite, 99},
          Case{IoctlCode::ResetPipe, 99}, Case{IoctlCode::AbortPipe, 50}}) {
        const CallResult r = Call(h, c.code, PipeArg(c.pipe), std::vector<std::uint8_t>(8));
        EXPECT_FALSE(r.ok) << std::hex << c.code << " pipe " << c.pipe;
        EXPECT_EQ(r.error, EINVAL);
        EXPECT_EQ(UrbStatus(h), kUrbInvalid);
    }
}

TYPED_TEST_P(DriverContractSuite, StalledEndpointFailsUntilItsPipeOrThePortIsReset)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    const auto out = *this->FindPipe(h, kBulk, false);
    const std::uint8_t address = PipeInfoLayout::Entry(this->PipeInfo(h), out)->endpointAddress;
    // The endpoint is stalled again in the second pass, so either reset has to clear it without
    // help from the other.
    for (const std::uint32_t cure : {IoctlCode::ResetPipe, IoctlCode::ResetPort}) {
        this->StallEndpoint(0, address);
        const CallResult stalled = Call(h, IoctlCode::BulkWrite, PipeArg(out), std::vector<std::uint8_t>(4));
        EXPECT_FALSE(stalled.ok);
        EXPECT_EQ(stalled.error, EPIPE);
        EXPECT_EQ(UrbStatus(h), kUrbStall);
        // Kept in a named variable because the span below only points at it; a temporary would be
        // gone before the call.
        const auto arg = PipeArg(out);
        // A pipe reset needs the pipe number as input, a port reset takes none.
        const std::span<const std::uint8_t> input =
            cure == IoctlCode::ResetPipe ? std::span<const std::uint8_t>(arg) : std::span<const std::uint8_t>();
        ASSERT_TRUE(Call(h, cure, input, {}).ok);
        EXPECT_TRUE(Call(h, IoctlCode::BulkWrite, PipeArg(out), std::vector<std::uint8_t>(4)).ok) << std::hex << cure;
        EXPECT_EQ(UrbStatus(h), 0u);
    }
}

TYPED_TEST_P(DriverContractSuite, IsochronousTransfersCheckPipeAndBuffer)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    const std::uint32_t in = *this->FindPipe(h, kIso, true);
    const std::uint32_t out = *this->FindPipe(h, kIso, false);
    const IsoTransferRecord read{in, 16, 8, 8, 2};
    // Eight packets of 16 bytes take 128 bytes, and 12 further bytes per packet bring the buffer
    // to 224.
    const CallResult r = Call(h, IoctlCode::IsoRead, read.Encode(), std::vector<std::uint8_t>((16 + 12) * 8));
    ASSERT_TRUE(r.ok);
    // Checks the 128 data bytes, which lie ahead of the per-packet bytes. The cast lets the count
    // go from 255 back to 0.
    for (std::size_t i = 1; i < 16 * 8; ++i)
        EXPECT_EQ(r.data[i], static_cast<std::uint8_t>(r.data[i - 1] + 1)) << "counting data at " << i;
    EXPECT_TRUE(Call(h, IoctlCode::IsoWrite, IsoTransferRecord{out, 16, 8, 8, 2}.Encode(),
                     std::vector<std::uint8_t>((16 + 12) * 8))
                    .ok);
    struct Case {
        std::uint32_t code;
        IsoTransferRecord record;
        std::size_t buffer;
    };
    const std::uint32_t bulk = *this->FindPipe(h, kBulk, true);
    // The first three cases use a pipe of the wrong direction or type, and the fourth is one byte
    // short of 224. In the last, 0xFFFFFFF4 + 12 wraps to 0 in 32 bits, so a size check done in 32
    // bits would need 0 bytes and accept the buffer.
    for (const Case c :
         {Case{IoctlCode::IsoWrite, {in, 16, 8, 8, 2}, 224}, Case{IoctlCode::IsoRead, {out, 16, 8, 8, 2}, 224},
          Case{IoctlCode::IsoRead, {bulk, 16, 8, 8, 2}, 224}, Case{IoctlCode::IsoRead, {in, 16, 8, 8, 2}, 223},
          Case{IoctlCode::IsoRead, {in, 0xFFFFFFF4u, 0x10000, 8, 2}, 224}}) {
        const CallResult bad = Call(h, c.code, c.record.Encode(), std::vector<std::uint8_t>(c.buffer));
        EXPECT_FALSE(bad.ok) << "pipe " << c.record.pipeNumber << " buffer " << c.buffer;
        EXPECT_EQ(bad.error, EINVAL);
    }
}

TYPED_TEST_P(DriverContractSuite, VendorRequestsStallWithoutFirmware)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    // 0xA0 is not in this list because it is answered even without firmware, as the download test
    // shows.
    for (const std::uint8_t request : {0xA2, 0xA3, 0xB1}) {
        const CallResult r = Vendor(h, request, false, 0x2000, std::vector<std::uint8_t>(16, 1));
        EXPECT_FALSE(r.ok) << std::hex << int(request);
        EXPECT_EQ(r.error, EPIPE);
        EXPECT_EQ(UrbStatus(h), kUrbStall);
    }
}

TYPED_TEST_P(DriverContractSuite, LoaderServesEepromAndExternalMemory)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    // 0xA2 and 0xA3 are served by this firmware, so it has to run before the first of them.
    ASSERT_TRUE(RunFirmware(h, OurFirmware("LOADER")));
    // 300 bytes reach past a 256-byte boundary. The factor 7 gives 256 different values before the
    // pattern repeats, so shifted data is noticed.
    std::vector<std::uint8_t> block(300);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    const CallResult write = Vendor(h, 0xA2, false, 0x0100, block);
    ASSERT_TRUE(write.ok) << write.error;
    EXPECT_EQ(write.returned, block.size());
    const CallResult read = Vendor(h, 0xA2, true, 0x0100, std::vector<std::uint8_t>(block.size()));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.data, block);

    // Outside the 16 KB part: the part refuses the address, and nothing is written.
    const CallResult past = Vendor(h, 0xA2, false, 0x4000, std::vector<std::uint8_t>(32, 0x11));
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.error, EPIPE);
    // 0x3FF0 to 0x3FFF are the last 16 bytes of the part, and 0xFF is their unwritten state.
    const CallResult tail = Vendor(h, 0xA2, true, 0x3FF0, std::vector<std::uint8_t>(16));
    ASSERT_TRUE(tail.ok);
    EXPECT_EQ(tail.data, std::vector<std::uint8_t>(16, 0xFF));

    const CallResult external = Vendor(h, 0xA3, false, 0x4000, block);
    ASSERT_TRUE(external.ok);
    const auto memory = this->ExternalMemory(0);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), memory.begin() + 0x4000));
    // The 300 bytes from 0x1F00 would start inside internal memory, which ends at 0x1FFF, and
    // those from 0xFF00 would run past 0xFFFF.
    for (const std::uint16_t bad : {0x1F00, 0xFF00}) {
        const CallResult r = Vendor(h, 0xA3, false, bad, block);
        EXPECT_FALSE(r.ok) << std::hex << bad;
        EXPECT_EQ(r.error, EPIPE);
    }
    // A refused block must leave no trace, not even in the part of it that lies at a valid
    // address.
    EXPECT_EQ(this->ExternalMemory(0), memory);
}

TYPED_TEST_P(DriverContractSuite, DownloadStopsAtTheEndOfInternalMemory)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    EXPECT_TRUE(Download(h, 0x1FFF, {0x5A}).ok);
    // The first byte would still fit at 0x1FFF but the second would land on 0x2000, so the whole
    // download is refused.
    const CallResult over = Download(h, 0x1FFF, {0x5A, 0x5B});
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, EINVAL);
    const CallResult back = Vendor(h, 0xA0, true, 0x1FFF, std::vector<std::uint8_t>(1));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.data[0], 0x5A);
}

TYPED_TEST_P(DriverContractSuite, MissingAndUnpluggedDevices)
{
    EXPECT_EQ(this->Open("Vexa-5"), kInvalidDriverHandle);
    EXPECT_EQ(GetLastDriverError(), ENOENT);
    // Names must match exactly: reading "00" as the number 0 would wrongly open the board.
    EXPECT_EQ(this->Open("Vexa-00"), kInvalidDriverHandle);
    const DriverHandle before = this->Open();
    ASSERT_NE(before, kInvalidDriverHandle);
    this->Unplug(0);
    const CallResult gone = Call(before, IoctlCode::DeviceDescriptor, 18);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, ENODEV);
    EXPECT_EQ(this->Open(), kInvalidDriverHandle);
    // An unplugged device looks to a new open like one that was never there, with ENOENT, while an
    // old handle gets ENODEV.
    EXPECT_EQ(GetLastDriverError(), ENOENT);
    this->Replug(0);
    EXPECT_EQ(Call(before, IoctlCode::DeviceDescriptor, 18).error, ENODEV) << "a stale handle stays stale";
    const DriverHandle after = this->Open();
    ASSERT_NE(after, kInvalidDriverHandle);
    EXPECT_TRUE(Call(after, IoctlCode::DeviceDescriptor, 18).ok);
}

TYPED_TEST_P(DriverContractSuite, BlockedCallHoldsUpNoOtherHandleAndEndsOnReleaseOrUnplug)
{
    const DriverHandle a = this->Open();
    const DriverHandle b = this->Open();
    ASSERT_NE(a, kInvalidDriverHandle);
    ASSERT_NE(b, kInvalidDriverHandle);
    // The unplug pass has to come last, because it leaves both handles stale.
    for (const bool unplug : {false, true}) {
        this->BlockNextCall(0);
        // std::launch::async gives the call a thread of its own; a deferred call would not start
        // before get().
        auto blocked = std::async(std::launch::async, [a] { return Call(a, IoctlCode::DeviceDescriptor, 18); });
        ASSERT_TRUE(this->WaitUntilBlocked(0, std::chrono::seconds(5)));
        if (!unplug) {
            EXPECT_TRUE(Call(b, IoctlCode::DeviceDescriptor, 18).ok) << "another handle goes on meanwhile";
            this->ReleaseBlocked(0);
        } else {
            this->Unplug(0);
        }
        // Waits a limited time, so a call that is never let go shows up as a failure here.
        ASSERT_EQ(blocked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const CallResult r = blocked.get();
        EXPECT_EQ(r.ok, !unplug);
        EXPECT_EQ(r.error, unplug ? ENODEV : 0);
    }
}

TYPED_TEST_P(DriverContractSuite, FrameNumberAdvancesAndUnknownCodesFail)
{
    const DriverHandle h = this->Open();
    ASSERT_NE(h, kInvalidDriverHandle);
    const CallResult first = Call(h, IoctlCode::FrameNumber, 4);
    // Where the bus has no frame number, the call must fail cleanly with no bytes returned, and
    // the wait for an advance is left out.
    if (!this->HasFrameNumber()) {
        EXPECT_FALSE(first.ok);
        EXPECT_EQ(first.error, EOPNOTSUPP);
        EXPECT_EQ(first.returned, 0u);
    } else {
        ASSERT_TRUE(first.ok);
        EXPECT_EQ(first.returned, 4u);
        // The deadline ends the loop when the number stands still, and the check after it then
        // fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::uint32_t now = ReadLe32(first.data, 0);
        while (now == ReadLe32(first.data, 0) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            now = ReadLe32(Call(h, IoctlCode::FrameNumber, 4).data, 0);
        }
        EXPECT_GT(now, ReadLe32(first.data, 0));
    }
    // Backends may differ in how they refuse an unknown code, so either of two errors is accepted.
    const CallResult unknown = Call(h, 0x222078, 4);
    EXPECT_FALSE(unknown.ok);
    EXPECT_TRUE(unknown.error == EINVAL || unknown.error == ENOTTY) << unknown.error;
}

// GoogleTest does not run a typed test that is missing from this list and reports the mismatch, so
// keep it in step with the tests above.
REGISTER_TYPED_TEST_SUITE_P(DriverContractSuite, DescriptorsAreStandardAndCutToTheCallersLength,
                            PipeInfoFollowsTheAlternateSetting, StringDescriptorsAreUtf16AndMissingOnesStall,
                            BulkPipesCheckDirectionAndTimeOutWithoutFirmware,
                            StalledEndpointFailsUntilItsPipeOrThePortIsReset, IsochronousTransfersCheckPipeAndBuffer,
                            VendorRequestsStallWithoutFirmware, LoaderServesEepromAndExternalMemory,
                            DownloadStopsAtTheEndOfInternalMemory, MissingAndUnpluggedDevices,
                            BlockedCallHoldsUpNoOtherHandleAndEndsOnReleaseOrUnplug,
                            FrameNumberAdvancesAndUnknownCodesFail);

} // namespace varnel::test
