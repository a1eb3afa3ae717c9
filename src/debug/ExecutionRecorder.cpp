/*
 * Counts how often each code address runs, can write a text trace of the instructions, and turns
 * such counts into an lcov tracefile. BeforeInstruction does the recording: it bumps the counter
 * at the PC and, while a trace is open and under its limit, adds a line. LcovTrace works apart
 * from the recorder, joining a table of counts to a symbol table's lines and functions.
 */
#include "debug/ExecutionRecorder.h"

#include "debug/Disassembler.h"
#include "platform/StrFormat.h"
#include "sim/vexa/VexaChip.h"

#include <algorithm>
#include <map>

namespace varnel::debug {

// One counter for each of the 65536 code addresses, so a 16-bit PC indexes the table without a
// range check.
ExecutionRecorder::ExecutionRecorder(const std::filesystem::path& trace) : m_hits(0x10000, 0)
{
    if (!trace.empty())
        m_traceFile.open(trace, std::ios::trunc);
}

void ExecutionRecorder::AttachedTo(vexa::VexaChip* chip)
{
    if (chip)
        chip->Core().MonitorEveryInstruction(true);
}

bool ExecutionRecorder::BeforeInstruction(mcs51::Core& core)
{
    const std::uint16_t pc = core.Pc();
    // Holds at the largest 32-bit value, as wrapping to 0 would report busy code as never run.
    if (m_hits[pc] != UINT32_MAX)
        ++m_hits[pc];
    if (!m_traceFile.is_open() || m_traced > kTraceLimit)
        return false;
    // The increment takes m_traced one past the limit, so the notice is written once and the test
    // above turns later calls away.
    if (m_traced++ == kTraceLimit) {
        m_traceFile << "# trace limit of " << kTraceLimit << " instructions reached: the rest is not traced\n";
        m_traceFile.flush();
        return false;
    }
    const Instruction i = Disassemble(core.Memory(), pc);
    std::string bytes;
    for (int k = 0; k < i.length; ++k)
        bytes += StrFormat("%02x", i.bytes[static_cast<std::size_t>(k)]);
    m_traceFile << StrFormat(
        "%llu %04x %-6s %-24s A=%02x PSW=%02x SP=%02x DPTR=%04x\n", static_cast<unsigned long long>(core.Cycles()), pc,
        bytes.c_str(), i.Text().c_str(), core.SfrValue(mcs51::Sfr::ACC), core.SfrValue(mcs51::Sfr::PSW),
        core.SfrValue(mcs51::Sfr::SP), (core.SfrValue(mcs51::Sfr::DPH) << 8) | core.SfrValue(mcs51::Sfr::DPL));
    return false;
}

std::string LcovTrace(const SymbolTable& symbols, const std::vector<std::uint32_t>& hits,
                      const std::filesystem::path& sources)
{
    struct FileRecord {
        std::map<int, std::uint32_t> lines;
        std::vector<std::pair<const Function*, int>> functions; // with their first line
    };
    std::map<std::string, FileRecord> files;
    for (const auto& [line, addresses] : symbols.LineAddresses()) {
        std::uint32_t runs = 0;
        for (std::uint16_t address : addresses)
            runs = std::max(runs, hits[address]);
        files[line.file].lines[line.line] = runs;
    }
    // Functions whose low address has no line, or lies in a file without line records, are left
    // out.
    for (const Function& f : symbols.Functions())
        if (const auto line = symbols.LineAt(f.low); line && files.count(line->file))
            files[line->file].functions.emplace_back(&f, line->line);
    std::string out;
    for (const auto& [file, record] : files) {
        out += "TN:\nSF:" + (sources / file).lexically_normal().string() + "\n";
        int functionsHit = 0;
        for (const auto& [f, line] : record.functions)
            out += StrFormat("FN:%d,%s\n", line, f->name.c_str());
        for (const auto& [f, line] : record.functions) {
            out += StrFormat("FNDA:%u,%s\n", hits[f->low], f->name.c_str());
            functionsHit += hits[f->low] > 0;
        }
        out += StrFormat("FNF:%zu\nFNH:%d\n", record.functions.size(), functionsHit);
        int linesHit = 0;
        for (const auto& [line, runs] : record.lines) {
            out += StrFormat("DA:%d,%u\n", line, runs);
            linesHit += runs > 0;
        }
        out += StrFormat("LF:%zu\nLH:%d\nend_of_record\n", record.lines.size(), linesHit);
    }
    return out;
}

} // namespace varnel::debug
