// The data fields: byte lists into the buffers, and the buffers themselves.
#include "panel/TolmFrm.h"

#include "panel/AppContext.h"
#include "panel/DataParsers.h"
#include "panel/NumberParser.h"

#include <algorithm>

namespace varnel {

namespace {

// Without a text in the update the field keeps its content, but the read-only state is set each
// time. A read-only length is then refused by UserEditText.
void ApplyLength(BarControl& field, const LengthFieldUpdate& update)
{
    if (update.text)
        field.SetText(*update.text);
    field.SetReadOnly(update.readOnly);
}

} // namespace

// The direction as the dispatcher reads it: the selected entry's leading number, 1 for IN.
bool CTolmFrame::DirectionIsIn() const
{
    // "1 IN" gives 1 and so true; "0 OUT" gives 0 and so false.
    return LeadingDecimal(m_wndVenDir.Text()) != 0;
}

// Runs when the data or the direction changes. The length field is both input and output: its text
// goes into the parse, and the result may rewrite or lock it.
void CTolmFrame::ParseVendorData()
{
    const ByteListResult result =
        ParseVendorText(m_wndVenData.Text(), m_wndVenLength.Text(), DirectionIsIn(), VendorBuffer());
    ApplyLength(m_wndVenLength, result.length);
}

void CTolmFrame::ParseBulkData()
{
    // A selected entry takes precedence; the control's own text is used when nothing is selected.
    const int selected = m_wndBlkData.Selection();
    const std::string data = selected >= 0 ? m_wndBlkData.EntryText(selected) : m_wndBlkData.Text();
    // The pipe's entry as the table holds it now, also before any pipe information was read.
    const auto record = m_app.m_exec.PipeInformation();
    const std::optional<PipeEntry> pipe = PipeInfoLayout::Entry(record, LeadingDecimal(m_wndBlkPipe.Text()));
    // A pipe number without an entry in the table counts as not IN.
    const bool pipeIsIn = pipe && pipe->IsIn();

    const ByteListResult result = ParseBulkText(data, m_wndBlkLength.Text(), pipeIsIn, BulkBuffer());
    if (result.truncated)
        m_app.WarnUser("Length exceeds Max transfer size. Length truncated.\n");
    ApplyLength(m_wndBlkLength, result.length);
}

std::span<std::uint8_t> CTolmFrame::Buffer(BufferId id)
{
    return BufferOf(*this, id);
}

std::span<const std::uint8_t> CTolmFrame::Buffer(BufferId id) const
{
    return BufferOf(*this, id);
}

std::size_t CTolmFrame::ReadBuffer(BufferId id, std::size_t offset, std::span<std::uint8_t> out) const
{
    const auto buffer = Buffer(id);
    // Must precede the subtraction below, which would wrap round for an offset past the end.
    if (offset >= buffer.size())
        return 0;
    // Copies what fits: 16 bytes asked at offset 60 of a 64-byte buffer give 4.
    const std::size_t count = std::min(out.size(), buffer.size() - offset);
    std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
    return count;
}

// Bytes beyond the buffer's end are dropped, and only the returned count shows it. The buffer
// never grows.
std::size_t CTolmFrame::WriteBuffer(BufferId id, std::size_t offset, std::span<const std::uint8_t> bytes)
{
    const auto buffer = Buffer(id);
    if (offset >= buffer.size())
        return 0;
    const std::size_t count = std::min(bytes.size(), buffer.size() - offset);
    std::copy_n(bytes.begin(), count, buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    return count;
}

} // namespace varnel
