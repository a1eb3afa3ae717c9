/*
 * Reads registers, memory, variables and call frames from the simulated chip and turns them into
 * numbers or text. Byte picks the memory behind a space; VariableBytes uses it, or the registers,
 * to fetch a variable from where the symbols place it, and FormatBytes shows those bytes as their
 * C type. Scalar joins these paths and parses the formatted text back into a number. Backtrace
 * matches the stack in internal RAM against function ranges. Nothing is cached, so a result
 * describes the chip at the moment of the call, and the chip and symbol table must outlive the
 * view.
 */
#include "debug/ProgramView.h"

#include "platform/StrFormat.h"
#include "sim/vexa/VexaRegs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace varnel::debug {
namespace {

namespace Sfr = mcs51::Sfr;

// Searched in order in both directions, by name and by address. Keep the array size equal to the
// number of rows: too small does not compile, and too large leaves a null name that the lookup
// would compare against.
constexpr std::array<std::pair<const char*, std::uint16_t>, 19> kUsbRegisters{{
    {"EP2OUTBUF", vexa::kEp2OutBuf}, {"EP2INBUF", vexa::kEp2InBuf}, {"EP0BUF", vexa::kEp0Buf},
    {"I2CCS", vexa::kI2cCs},         {"I2CDAT", vexa::kI2cDat},     {"SETUPDAT", vexa::kSetupDat},
    {"USBEVT", vexa::kUsbEvt},       {"EP0CS", vexa::kEp0Cs},       {"EP0INBC", vexa::kEp0InBc},
    {"EP0OUTBC", vexa::kEp0OutBc},   {"EP2OUTBC", vexa::kEp2OutBc}, {"EP2INBC", vexa::kEp2InBc},
    {"USBCTL", vexa::kUsbCtl},       {"EP2CS", vexa::kEp2Cs},       {"LINKCS", vexa::kLinkCs},
    {"LINKDAT", vexa::kLinkDat},     {"DESCTABH", vexa::kDescTabH}, {"DESCTABL", vexa::kDescTabL},
    {"CPURESET", vexa::kCpuReset},
}};

std::string Upper(std::string text)
{
    // toupper is undefined for negative values, so a char goes through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::uint64_t LittleEndian(std::span<const std::uint8_t> bytes)
{
    std::uint64_t value = 0;
    // Runs from the highest byte down, so the lowest ends up in the low bits: {0x34, 0x12} gives
    // 0x1234. Bytes past the eighth are ignored, and an empty span gives 0.
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

// A call instruction that ends just before 'returnTo' and goes to 'target'.
bool CallsTo(std::span<const std::uint8_t> code, std::uint16_t returnTo, std::uint16_t target)
{
    // LCALL is 0x12 followed by the target, high byte first. With 12 01 50 at 0x0200, returnTo is
    // 0x0203 and the target 0x0150. The range test comes first so that the index cannot go below
    // zero.
    if (returnTo >= 3 && code[returnTo - 3] == 0x12 && ((code[returnTo - 2] << 8) | code[returnTo - 1]) == target)
        return true;
    // ACALL is two bytes, and the top three bits of its opcode are bits 8 to 10 of the target, so
    // only the low five bits identify it.
    if (returnTo >= 2 && (code[returnTo - 2] & 0x1F) == 0x11) {
        // The remaining five target bits come from the address after the call, not from the call
        // itself. With returnTo 0x0812 and bytes 51 34, the page is 0x0800, the opcode adds 0x0200
        // and the target is 0x0A34.
        const std::uint16_t page = static_cast<std::uint16_t>(returnTo & 0xF800);
        return (page | ((code[returnTo - 2] & 0xE0) << 3) | code[returnTo - 1]) == target;
    }
    return false;
}

} // namespace

std::optional<std::int64_t> ParseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    // Base 0 lets the prefix choose the base: "0x30" is 48 and "010" is octal 8. stoll throws for
    // text with no number and for values beyond 64 bits, and both end as no value.
    try {
        std::size_t used = 0;
        const std::int64_t value = std::stoll(text, &used, 0);
        // stoll stops at the first character it cannot use, so without this test "12ab" would pass
        // as 12.
        if (used != text.size())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Registers ProgramView::ReadRegisters() const
{
    const mcs51::Core& core = m_chip.Core();
    Registers r;
    r.a = core.SfrValue(Sfr::ACC);
    r.b = core.SfrValue(Sfr::B);
    r.psw = core.SfrValue(Sfr::PSW);
    r.sp = core.SfrValue(Sfr::SP);
    r.dptr = static_cast<std::uint16_t>((core.SfrValue(Sfr::DPH) << 8) | core.SfrValue(Sfr::DPL));
    r.pc = core.Pc();
    r.cycles = core.Cycles();
    // PSW bits 3 and 4 select the register bank, and masked in place they are already its RAM
    // offset: PSW 0x08 puts R0 at 0x08 and R7 at 0x0F. psw must therefore be read before this
    // loop.
    for (int i = 0; i < 8; ++i)
        r.r[i] = core.InternalRam()[(r.psw & 0x18) + i];
    return r;
}

std::uint8_t ProgramView::Byte(MemorySpace space, std::uint16_t address) const
{
    const mcs51::Core& core = m_chip.Core();
    // Internal addresses wrap at 256, and SFR addresses get bit 7 set, so 0x50 reads 0xD0.
    // External and code reads share the core's one memory, except that external reads inside the
    // USB window are answered by the USB block.
    switch (space) {
    case MemorySpace::Internal: return core.InternalRam()[address & 0xFF];
    case MemorySpace::Sfr: return core.SfrValue(static_cast<std::uint8_t>(address | 0x80));
    case MemorySpace::External:
        if (address >= vexa::kWindowFirst && address <= vexa::kWindowLast)
            return m_chip.UsbBlock().Peek(address);
        return core.Memory()[address];
    case MemorySpace::Code: return core.Memory()[address];
    }
    return 0;
}

std::vector<std::uint8_t> ProgramView::Bytes(MemorySpace space, std::uint16_t address, std::size_t length) const
{
    std::vector<std::uint8_t> bytes;
    // The address wraps from 0xFFFF to 0, and Byte applies its own narrower wrap for internal RAM
    // and the SFRs.
    for (std::size_t i = 0; i < length; ++i)
        bytes.push_back(Byte(space, static_cast<std::uint16_t>(address + i)));
    return bytes;
}

std::vector<Frame> ProgramView::Backtrace() const
{
    const mcs51::Core& core = m_chip.Core();
    const auto code = core.Memory();
    const auto iram = core.InternalRam();
    std::vector<Frame> frames;
    Frame top;
    top.pc = core.Pc();
    const Function* function = m_symbols.FunctionAt(top.pc);
    top.function = function ? function->name : std::string();
    top.line = m_symbols.LineAt(top.pc);
    frames.push_back(top);
    // Walk down the stack (it grows upwards) for return addresses whose call went to the
    // function of the frame above.
    int slot = core.SfrValue(Sfr::SP);
    // Matching needs the start of the function above, so the walk ends at the first frame that no
    // symbol covers. Slot 8 is the first byte pushed when SP still has its reset value of 7, and
    // the limit of 64 bounds the list.
    while (function && slot >= 8 && frames.size() < 64) {
        bool found = false;
        // Moves one byte at a time, because saved registers and locals may lie between return
        // addresses. A call pushes the low byte first, so the high byte is at the upper slot.
        for (; slot >= 8; --slot) {
            const std::uint16_t returnTo = static_cast<std::uint16_t>((iram[slot] << 8) | iram[slot - 1]);
            if (!CallsTo(code, returnTo, function->low))
                continue;
            // The frame shows the call itself rather than the return address, which may already
            // belong to the next source line. LCALL takes three bytes and ACALL two.
            const std::uint16_t callAt =
                static_cast<std::uint16_t>(returnTo - (code[returnTo - 3] == 0x12 && returnTo >= 3 ? 3 : 2));
            Frame frame;
            frame.pc = callAt;
            function = m_symbols.FunctionAt(callAt);
            frame.function = function ? function->name : std::string();
            frame.line = m_symbols.LineAt(callAt);
            // The slot belongs to the callee, which is still the last frame here, so it must be
            // stored before the caller is pushed.
            frames.back().returnSlot = static_cast<std::uint8_t>(slot);
            frames.push_back(frame);
            // Skips both bytes of the return address just used; the search for the next caller
            // goes on below them.
            slot -= 2;
            found = true;
            break;
        }
        if (!found)
            break;
    }
    return frames;
}

std::optional<std::vector<std::uint8_t>> ProgramView::VariableBytes(const Variable& variable) const
{
    const mcs51::Core& core = m_chip.Core();
    // A size of zero or less counts as one byte. Taking the maximum before the cast keeps a
    // negative size from becoming a huge length.
    const std::size_t size = static_cast<std::size_t>(std::max(variable.size, 1));
    switch (variable.storage) {
    case Storage::InternalRam:
    case Storage::IndirectRam:
        if (!variable.address)
            return std::nullopt;
        return Bytes(MemorySpace::Internal, *variable.address, size);
    case Storage::ExternalRam:
    case Storage::PagedRam:
        if (!variable.address)
            return std::nullopt;
        return Bytes(MemorySpace::External, *variable.address, size);
    case Storage::Code:
        if (!variable.address)
            return std::nullopt;
        return Bytes(MemorySpace::Code, *variable.address, size);
    case Storage::Sfr:
        if (!variable.address)
            return std::nullopt;
        return Bytes(MemorySpace::Sfr, *variable.address, size);
    case Storage::Bit:
    case Storage::SfrBit: {
        if (!variable.address)
            return std::nullopt;
        const std::uint8_t bit = static_cast<std::uint8_t>(*variable.address);
        // Bit addresses below 0x80 lie in internal RAM from 0x20 up: bit 0x13 is bit 3 of byte
        // 0x22. Higher ones lie in the SFR whose address is the bit address with its low three
        // bits cleared: 0xD7 is bit 7 of PSW at 0xD0.
        const std::uint8_t byte = bit < 0x80 ? core.InternalRam()[0x20 + (bit >> 3)] : core.SfrValue(bit & 0xF8);
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>((byte >> (bit & 7)) & 1)};
    }
    case Storage::Registers: {
        const std::uint8_t bank = core.SfrValue(Sfr::PSW) & 0x18;
        std::vector<std::uint8_t> bytes;
        // The list runs from the lowest byte up, so pushing in order gives the little-endian
        // layout FormatBytes expects. One unknown register name makes the whole variable
        // unavailable rather than leaving a gap.
        for (const std::string& name : variable.registers) {
            const std::string r = Upper(name);
            if (r.size() == 2 && r[0] == 'R' && r[1] >= '0' && r[1] <= '7')
                bytes.push_back(core.InternalRam()[bank + (r[1] - '0')]);
            else if (r == "A")
                bytes.push_back(core.SfrValue(Sfr::ACC));
            else if (r == "B")
                bytes.push_back(core.SfrValue(Sfr::B));
            else if (r == "DPL")
                bytes.push_back(core.SfrValue(Sfr::DPL));
            else if (r == "DPH")
                bytes.push_back(core.SfrValue(Sfr::DPH));
            else
                return std::nullopt;
        }
        return bytes;
    }
    default: return std::nullopt;
    }
}

std::string ProgramView::FormatBytes(const std::string& type, std::span<const std::uint8_t> bytes) const
{
    // The order of these tests matters. An array of pointers also contains '*', and a pointer to a
    // struct also starts with "struct ", so arrays are tested first, then pointers, then structs.
    if (!type.empty() && type.back() == ']') {
        const std::size_t open = type.rfind('[');
        const auto count = ParseNumber(type.substr(open + 1, type.size() - open - 2));
        std::string element = type.substr(0, open);
        while (!element.empty() && element.back() == ' ')
            element.pop_back();
        if (!count || *count <= 0)
            return "{}";
        // The element size comes from the bytes at hand: 8 bytes for a count of 4 gives 2 each.
        // With fewer bytes than elements it is 0, and the loop prints no elements.
        const std::size_t each = bytes.size() / static_cast<std::size_t>(*count);
        std::string text = "{";
        for (std::int64_t i = 0; i < *count && each > 0; ++i)
            text += (i ? ", " : "") + FormatBytes(element, bytes.subspan(static_cast<std::size_t>(i) * each, each));
        return text + "}";
    }
    // Only the low two bytes are shown, as they hold the 16-bit address; any further byte of a
    // longer pointer is left out.
    if (type.find('*') != std::string::npos)
        return StrFormat("0x%04x",
                         static_cast<unsigned>(LittleEndian(bytes.first(std::min<std::size_t>(bytes.size(), 2)))));
    if (type.rfind("struct ", 0) == 0 || type.rfind("union ", 0) == 0) {
        const auto* members = m_symbols.StructNamed(type.substr(type.find(' ') + 1));
        if (!members)
            return "{...}";
        std::string text = "{";
        bool first = true;
        for (const StructMember& m : *members) {
            // A member that reaches past the bytes read is left out, since subspan must stay
            // inside the span.
            if (static_cast<std::size_t>(m.offset + m.size) > bytes.size())
                continue;
            text += (first ? "" : ", ") + m.name + " = " +
                    FormatBytes(m.type,
                                bytes.subspan(static_cast<std::size_t>(m.offset), static_cast<std::size_t>(m.size)));
            first = false;
        }
        return text + "}";
    }
    const std::uint64_t raw = LittleEndian(bytes);
    // Signedness is judged from the type's words. Plain char counts as unsigned here, while
    // "signed char" and "int" are signed.
    const bool isSigned = type.find("unsigned") == std::string::npos && type != "char" &&
                          type.find("bit") == std::string::npos && type.find("bool") == std::string::npos;
    // Sign extension by hand: bytes FE FF give raw 65534 with bit 15 set, and 65534 - 65536 is -2.
    // The shift by the full width needs fewer than 64 bits.
    if (isSigned && !bytes.empty() && bytes.size() < 8) {
        const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
        const std::int64_t value = (raw & (std::uint64_t{1} << (bits - 1)))
                                       ? static_cast<std::int64_t>(raw) - (std::int64_t{1} << bits)
                                       : static_cast<std::int64_t>(raw);
        return std::to_string(value);
    }
    return std::to_string(raw);
}

std::string ProgramView::FormatValue(const Variable& variable) const
{
    // VariableBytes has no bytes for a stack variable either, so this test comes first to give the
    // more exact text.
    if (variable.storage == Storage::Stack)
        return "<on the stack>";
    const auto bytes = VariableBytes(variable);
    if (!bytes)
        return "<not available>";
    return FormatBytes(variable.type, *bytes);
}

const Variable* ProgramView::Lookup(const std::string& name, std::uint16_t pc) const
{
    // Locals hide globals of the same name, as in C.
    if (const Function* function = m_symbols.FunctionAt(pc))
        for (const Variable* local : m_symbols.LocalsOf(function->name))
            if (local->name == name)
                return local;
    const Variable* found = nullptr;
    for (const Variable* global : m_symbols.Globals()) {
        if (global->name != name)
            continue;
        // A file static of the module that holds pc comes before a global of that name.
        const Function* function = m_symbols.FunctionAt(pc);
        if (global->scope == Scope::FileStatic && function && function->module == global->module)
            return global;
        // Keeps a file static of another module only as a fallback; a true global replaces it
        // whenever one turns up.
        if (!found || global->scope == Scope::Global)
            found = global;
    }
    return found;
}

std::optional<std::int64_t> ProgramView::Scalar(const std::string& name) const
{
    const Registers r = ReadRegisters();
    // Register names ignore case and come first, so a variable called "a" or "sp" is hidden by the
    // register. Variable names further down are matched exactly.
    const std::string upper = Upper(name);
    if (upper == "A" || upper == "ACC")
        return r.a;
    if (upper == "B")
        return r.b;
    if (upper == "PSW")
        return r.psw;
    if (upper == "SP")
        return r.sp;
    if (upper == "DPTR")
        return r.dptr;
    if (upper == "PC")
        return r.pc;
    if (upper.size() == 2 && upper[0] == 'R' && upper[1] >= '0' && upper[1] <= '7')
        return r.r[upper[1] - '0'];
    const std::size_t open = name.find('[');
    // back() is reached only when a '[' was found, so an empty name is no problem. A bracketed
    // name whose front part is no memory space gives no value; it is not looked up as an array.
    if (open != std::string::npos && name.back() == ']') {
        const auto space = SpaceNamed(name.substr(0, open));
        const auto address = ParseNumber(name.substr(open + 1, name.size() - open - 2));
        if (!space || !address)
            return std::nullopt;
        return Byte(*space, static_cast<std::uint16_t>(*address));
    }
    if (const auto usb = UsbRegisterNamed(name))
        return Byte(MemorySpace::External, *usb);
    if (const Variable* variable = Lookup(name, r.pc)) {
        const auto bytes = VariableBytes(*variable);
        if (!bytes)
            return std::nullopt;
        const std::string text = FormatBytes(variable->type, *bytes);
        // Plain values and pointers come back as numbers, "0x1234" by its prefix. Arrays and
        // structs start with a brace, which ParseNumber rejects, so they have no scalar value.
        return ParseNumber(text);
    }
    return std::nullopt;
}

std::optional<std::uint16_t> ProgramView::UsbRegisterNamed(const std::string& name)
{
    const std::string upper = Upper(name);
    for (const auto& [registerName, address] : kUsbRegisters)
        if (upper == registerName)
            return address;
    return std::nullopt;
}

std::optional<std::string> ProgramView::UsbRegisterName(std::uint16_t address)
{
    for (const auto& [registerName, registerAddress] : kUsbRegisters)
        if (registerAddress == address)
            return std::string(registerName);
    return std::nullopt;
}

} // namespace varnel::debug
