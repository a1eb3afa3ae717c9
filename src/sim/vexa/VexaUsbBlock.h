#pragma once

#include "driver/UsbDevice.h"
#include "sim/mcs51/Mcs51Core.h"
#include "sim/vexa/ChipObserver.h"
#include "sim/vexa/I2cEeprom.h"
#include "sim/vexa/LinkCable.h"
#include "sim/vexa/VexaRegs.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace varnel::vexa {

// The Vexa chip's USB block as its 8051 sees it: the registers of the 0x7E00-0x7FFF window
// (endpoint 0 with setup data and events, bulk endpoint 2, device control and the
// descriptor table address, the I2C controller, the link port). The host side hands it
// setup packets and bulk packets between runs of the core and reads back what the program
// did. The block also notices when the program only polls status registers that no longer
// change: it is then idle, and the core is asked to stop.
class VexaUsbBlock : public mcs51::Peripheral {
public:
    enum class ControlState { None, Pending, Done, Stalled };

    VexaUsbBlock(mcs51::Core& core, I2cEeprom& eeprom);

    // --- the program's side (MOVX in the window) ---
    std::uint8_t ReadXdata(std::uint16_t address) override;
    void WriteXdata(std::uint16_t address, std::uint8_t value) override;

    // --- the chip's and the host's side ---
    // Back to the state after a reset of the 8051: events and endpoints cleared, USBCTL 0
    // (the chip answers standard requests with its own identity). The link keeps its bytes.
    void Reset();
    void ResetEndpoint2();
    void ConnectLink(std::shared_ptr<LinkCable> cable, int side);

    // A setup packet for the program, with the host's buffer for the data stage (its size
    // is wLength). The buffer is used until EndControl.
    void BeginControl(const UsbSetup& setup, std::span<std::uint8_t> data);
    ControlState Control() const { return m_control; }
    std::uint32_t ControlTransferred() const { return m_controlMoved; }
    void EndControl();

    // Endpoint 2 is double-buffered both ways. OUT: a packet goes to EP2OUTBUF when the
    // program has accepted the next one, else to the second buffer, which moves up when the
    // program accepts; the host may send while either is free. IN: each EP2INBC write queues
    // a copy of EP2INBUF, two at most (EP2CS says when both are taken).
    bool Ep2OutArmed() const { return m_ep2OutArmed || !m_ep2OutSpare; }
    void PutEp2Out(std::span<const std::uint8_t> packet);
    bool Ep2InReady() const { return m_ep2InQueued > 0; }
    std::span<const std::uint8_t> Ep2InPacket() const;
    void TakeEp2In();

    void BusReset();

    std::uint8_t UsbControl() const { return m_usbCtl; }
    std::uint16_t DescriptorTable() const;

    // A register of the window as the program would read it, without the read's effects.
    std::uint8_t Peek(std::uint16_t address) const;
    // Told of the host's traffic (null for nobody).
    void SetObserver(ChipObserver* observer) { m_observer = observer; }

    // The program polls status registers that do not change, with no interrupt enabled.
    bool Idle() const { return m_idle; }
    void ClearIdle();

private:
    static constexpr std::size_t kWindowSize = 0x200;

    std::uint8_t& Reg(std::uint16_t address) { return m_regs[address - kWindowFirst]; }
    std::uint8_t Reg(std::uint16_t address) const { return m_regs[address - kWindowFirst]; }
    std::uint8_t StatusRead(std::uint8_t value, std::uint8_t& last);
    void Ep0InPacket(std::uint8_t count);
    void Ep0OutArm();
    void Wake() { m_core.RequestStop(); }
    void Tell(UsbEvent::Kind kind, std::uint8_t endpoint = 0);

    ChipObserver* m_observer = nullptr;

    mcs51::Core& m_core;
    I2cEeprom& m_eeprom;
    std::shared_ptr<LinkCable> m_cable;
    int m_side = 0;

    std::array<std::uint8_t, kWindowSize> m_regs{}; // buffers and plain registers
    std::uint8_t m_events = 0;
    std::uint8_t m_usbCtl = 0;

    ControlState m_control = ControlState::None;
    bool m_controlIn = false;
    std::span<std::uint8_t> m_controlData; // the host's buffer while a request is pending
    std::uint32_t m_controlMoved = 0;
    std::uint8_t m_ep0OutCount = 0;

    struct Packet {
        std::array<std::uint8_t, kPacketSize> bytes{};
        std::uint8_t count = 0;
    };
    void Ep2OutTo(const Packet& packet);
    void QueueEp2In(std::uint8_t count);

    bool m_ep2OutArmed = false;
    std::uint8_t m_ep2OutCount = 0;
    std::optional<Packet> m_ep2OutSpare;
    std::array<Packet, 2> m_ep2In; // [0] goes to the host first
    unsigned m_ep2InQueued = 0;
    std::uint8_t m_lastEp2Cs = 0;

    std::uint8_t m_lastEvents = 0;
    std::uint8_t m_lastLink = 0;
    unsigned m_polls = 0;
    bool m_idle = false;
};

} // namespace varnel::vexa
