/*
 * Implements the registers through which the firmware and the simulated host meet. The host side
 * places requests and packets with BeginControl and PutEp2Out, which raise bits in m_events; the
 * program finds them by reading registers and answers by writing others, and that changes the
 * state the host side waits for. Wake() goes with those changes. Repeated status reads without
 * news mark the program as idle, which lets the host side stop running it.
 */
#include "sim/vexa/VexaUsbBlock.h"

#include <algorithm>

namespace varnel::vexa {
namespace {

// Status reads in a row that found nothing new before the program counts as idle.
constexpr unsigned kIdlePolls = 64;

} // namespace

VexaUsbBlock::VexaUsbBlock(mcs51::Core& core, I2cEeprom& eeprom) : m_core(core), m_eeprom(eeprom)
{
    // The core calls back into this object for the window, so the block must stay at its address
    // while the core runs.
    m_core.MapXdata(kWindowFirst, kWindowLast, this);
    Reset();
}

// Endpoints, events and registers start afresh, and a request under way is dropped. The cable and
// the observer stay connected.
void VexaUsbBlock::Reset()
{
    m_regs.fill(0);
    m_events = 0;
    m_usbCtl = 0;
    EndControl();
    m_ep0OutCount = 0;
    ResetEndpoint2();
    m_ep2OutCount = 0;
    ClearIdle();
}

// The endpoint's buffers are empty again: the OUT buffer takes the next packet, waiting
// packets are dropped.
void VexaUsbBlock::ResetEndpoint2()
{
    m_ep2OutArmed = true;
    m_ep2OutSpare.reset();
    m_ep2InQueued = 0;
}

void VexaUsbBlock::ConnectLink(std::shared_ptr<LinkCable> cable, int side)
{
    m_cable = std::move(cable);
    m_side = side;
}

void VexaUsbBlock::ClearIdle()
{
    m_idle = false;
    m_polls = 0;
}

// A status register read: the same value as last time counts towards idleness.
std::uint8_t VexaUsbBlock::StatusRead(std::uint8_t value, std::uint8_t& last)
{
    // Each status register has its own last value, but they share one count, so a loop that polls
    // several in turn also becomes idle. After a change it takes 64 unchanged reads. With
    // interrupts enabled the program is not taken for idle, since a handler may still have work.
    if (value != last) {
        last = value;
        m_polls = 0;
    } else if (++m_polls >= kIdlePolls && !m_core.InterruptsEnabled()) {
        m_idle = true;
        Wake();
    }
    return value;
}

std::uint8_t VexaUsbBlock::ReadXdata(std::uint16_t address)
{
    const std::uint64_t now = m_core.Cycles();
    switch (address) {
    case kUsbEvt: return StatusRead(m_events, m_lastEvents);
    case kEp2Cs: return StatusRead(m_ep2InQueued == m_ep2In.size() ? kEp2InFull : 0, m_lastEp2Cs);
    case kLinkCs: {
        const bool rx = m_cable && m_cable->CanReceive(m_side);
        const bool tx = !m_cable || m_cable->CanSend(m_side); // an open end sends into nothing
        return StatusRead(static_cast<std::uint8_t>((rx ? kLinkRxReady : 0) | (tx ? kLinkTxReady : 0)), m_lastLink);
    }
    default: break;
    }
    // Any other access counts as work and restarts the count. Waiting for the EEPROM's done bit is
    // thus not idling: simulated time must go on for it to come.
    m_polls = 0;
    switch (address) {
    case kI2cCs: return m_eeprom.ReadControl(now);
    case kI2cDat: return m_eeprom.ReadData();
    case kEp0OutBc: return m_ep0OutCount;
    case kEp2OutBc: return m_ep2OutCount;
    case kUsbCtl: return m_usbCtl;
    // Reading takes the byte out of the cable.
    case kLinkDat: return m_cable ? m_cable->Receive(m_side) : 0;
    case kCpuReset: return 0; // the program runs, so the reset is released
    default: return Reg(address);
    }
}

// Looks without side effects: no poll is counted and no link byte is taken. The link status is the
// one the program last read.
std::uint8_t VexaUsbBlock::Peek(std::uint16_t address) const
{
    switch (address) {
    case kUsbEvt: return m_events;
    case kEp2Cs: return m_ep2InQueued == m_ep2In.size() ? kEp2InFull : 0;
    case kLinkCs: return m_lastLink;
    case kEp0OutBc: return m_ep0OutCount;
    case kEp2OutBc: return m_ep2OutCount;
    case kUsbCtl: return m_usbCtl;
    case kCpuReset: return 0;
    default: return Reg(address);
    }
}

void VexaUsbBlock::Tell(UsbEvent::Kind kind, std::uint8_t endpoint)
{
    if (!m_observer)
        return;
    UsbEvent event;
    event.kind = kind;
    event.endpoint = endpoint;
    // Taken from the setup registers, so BeginControl must fill them before it calls Tell.
    if (kind == UsbEvent::Kind::Setup)
        std::copy_n(&Reg(kSetupDat), event.setup.size(), event.setup.begin());
    m_observer->UsbEventHappened(event);
}

void VexaUsbBlock::WriteXdata(std::uint16_t address, std::uint8_t value)
{
    const std::uint64_t now = m_core.Cycles();
    m_polls = 0;
    switch (address) {
    // Ones clear: with events 0x09, writing 0x01 leaves 0x08.
    case kUsbEvt: m_events &= static_cast<std::uint8_t>(~value); break;
    case kEp0Cs:
        // Ignored once the request is over. If both bits are written, the stall wins.
        if (m_control == ControlState::Pending && (value & (kEp0Stall | kEp0Done))) {
            m_control = (value & kEp0Stall) ? ControlState::Stalled : ControlState::Done;
            Wake();
        }
        break;
    case kEp0InBc: Ep0InPacket(value); break;
    case kEp0OutBc: Ep0OutArm(); break;
    case kEp2OutBc:
        // A waiting packet moves into the buffer at once, which therefore stays unarmed; only
        // without one does the endpoint become free.
        if (m_ep2OutSpare) {
            Ep2OutTo(*m_ep2OutSpare);
            m_ep2OutSpare.reset();
        } else {
            m_ep2OutArmed = true;
        }
        Wake();
        break;
    case kEp2InBc:
        QueueEp2In(value);
        Wake();
        break;
    case kUsbCtl: {
        // Only a change in these two bits is reported; writing the same value again is not.
        const bool renumerated = ((m_usbCtl ^ value) & (kUsbRenum | kUsbDiscon)) != 0;
        m_usbCtl = value;
        Wake();
        if (renumerated)
            Tell(UsbEvent::Kind::Renumerated);
        break;
    }
    case kI2cCs: m_eeprom.WriteControl(value, now); break;
    case kI2cDat: m_eeprom.WriteData(value, now); break;
    case kLinkDat:
        if (m_cable)
            m_cable->Send(m_side, value);
        break;
    case kCpuReset: break; // only the host resets the 8051
    default: Reg(address) = value; break;
    }
}

void VexaUsbBlock::BeginControl(const UsbSetup& setup, std::span<std::uint8_t> data)
{
    const std::uint16_t length = static_cast<std::uint16_t>(data.size());
    // The eight bytes in USB order, low byte first: a value of 0x0302 is stored as 0x02, 0x03. The
    // length comes from the size of the host's buffer.
    const std::uint8_t bytes[8] = {setup.requestType,
                                   setup.request,
                                   static_cast<std::uint8_t>(setup.value),
                                   static_cast<std::uint8_t>(setup.value >> 8),
                                   static_cast<std::uint8_t>(setup.index),
                                   static_cast<std::uint8_t>(setup.index >> 8),
                                   static_cast<std::uint8_t>(length),
                                   static_cast<std::uint8_t>(length >> 8)};
    std::copy(std::begin(bytes), std::end(bytes), &Reg(kSetupDat));
    m_control = ControlState::Pending;
    m_controlIn = setup.DeviceToHost();
    // Refers to the caller's memory until EndControl drops it.
    m_controlData = data;
    m_controlMoved = 0;
    m_events |= Event::kSetup;
    Tell(UsbEvent::Kind::Setup);
}

void VexaUsbBlock::EndControl()
{
    m_control = ControlState::None;
    m_controlData = {};
    m_controlMoved = 0;
}

// The program hands an IN packet to endpoint 0; the host takes what fits its buffer.
void VexaUsbBlock::Ep0InPacket(std::uint8_t count)
{
    if (m_control != ControlState::Pending || !m_controlIn)
        return; // no IN token will come for it
    const std::size_t n = std::min<std::size_t>(count, kPacketSize);
    // With a buffer of 100 bytes, a second packet of 64 adds only 36. The event is raised even
    // when nothing fits, so the program can carry on.
    const std::size_t room = m_controlData.size() - m_controlMoved;
    std::copy_n(&Reg(kEp0Buf), std::min(n, room), m_controlData.begin() + m_controlMoved);
    m_controlMoved += static_cast<std::uint32_t>(std::min(n, room));
    m_events |= Event::kEp0In;
    Tell(UsbEvent::Kind::DataIn, 0);
}

// The program accepts the next OUT packet of the data stage: it arrives at once.
void VexaUsbBlock::Ep0OutArm()
{
    if (m_control != ControlState::Pending || m_controlIn || m_controlMoved >= m_controlData.size())
        return;
    // 100 bytes arrive as 64 and 36; a further arming finds nothing left and raises no event.
    const std::size_t n = std::min(kPacketSize, m_controlData.size() - m_controlMoved);
    std::copy_n(m_controlData.begin() + m_controlMoved, n, &Reg(kEp0Buf));
    m_controlMoved += static_cast<std::uint32_t>(n);
    m_ep0OutCount = static_cast<std::uint8_t>(n);
    m_events |= Event::kEp0Out;
    Tell(UsbEvent::Kind::DataOut, 0);
}

void VexaUsbBlock::PutEp2Out(std::span<const std::uint8_t> packet)
{
    Packet p;
    p.count = static_cast<std::uint8_t>(std::min(packet.size(), kPacketSize));
    std::copy_n(packet.begin(), p.count, p.bytes.begin());
    // The first packet goes to the program's buffer, a second waits in the spare. With both taken
    // the packet is not kept, so the caller must check for room first.
    if (m_ep2OutArmed)
        Ep2OutTo(p);
    else if (!m_ep2OutSpare)
        m_ep2OutSpare = p;
}

// A packet into EP2OUTBUF, for the program.
void VexaUsbBlock::Ep2OutTo(const Packet& packet)
{
    std::copy_n(packet.bytes.begin(), packet.count, &Reg(kEp2OutBuf));
    m_ep2OutCount = packet.count;
    // Stays so until the program writes the count register, which protects the bytes it is still
    // reading.
    m_ep2OutArmed = false;
    m_events |= Event::kEp2Out;
    Tell(UsbEvent::Kind::DataOut, 2);
}

// The program hands over EP2INBUF's first 'count' bytes; with both buffers taken the write
// is lost, as the program should have looked at EP2CS.
void VexaUsbBlock::QueueEp2In(std::uint8_t count)
{
    if (m_ep2InQueued == m_ep2In.size())
        return;
    Packet& packet = m_ep2In[m_ep2InQueued++];
    packet.count = static_cast<std::uint8_t>(std::min<std::size_t>(count, kPacketSize));
    std::copy_n(&Reg(kEp2InBuf), packet.count, packet.bytes.begin());
}

std::span<const std::uint8_t> VexaUsbBlock::Ep2InPacket() const
{
    // An empty span also stands for a queued zero-length packet, so the caller must know
    // beforehand that one is ready. The span is valid until TakeEp2In.
    if (m_ep2InQueued == 0)
        return {};
    return {m_ep2In[0].bytes.data(), m_ep2In[0].count};
}

void VexaUsbBlock::TakeEp2In()
{
    if (m_ep2InQueued == 0)
        return;
    // The second packet moves up, which keeps the order, and the event tells the program that a
    // buffer is free.
    m_ep2In[0] = m_ep2In[1];
    --m_ep2InQueued;
    m_events |= Event::kEp2In;
    Tell(UsbEvent::Kind::DataIn, 2);
}

// Unlike Reset, this leaves the register bytes, USBCTL and earlier events as they are.
void VexaUsbBlock::BusReset()
{
    EndControl();
    ResetEndpoint2();
    m_events |= Event::kReset;
    Tell(UsbEvent::Kind::BusReset);
}

std::uint16_t VexaUsbBlock::DescriptorTable() const
{
    // High byte 0x01 and low byte 0x40 give 0x0140.
    return static_cast<std::uint16_t>((Reg(kDescTabH) << 8) | Reg(kDescTabL));
}

} // namespace varnel::vexa
