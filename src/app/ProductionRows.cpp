// A production table's rows: what each board's events mean in words.
#include "app/ProductionRows.h"

#include "platform/StrFormat.h"

#include <algorithm>

namespace varnel {
namespace {

using State = ProductionRow::State;

// The order of the tests decides: an already programmed board is reported as such first, and a
// ledger error then outranks the board's own status, so a board that passed but could not be
// recorded counts as Unrecorded, not Passed. A status outside the three cases counts as Failed.
State StateOf(const ProductionEvent& event)
{
    if (event.outcome == BoardOutcome::AlreadyProgrammed)
        return State::AlreadyProgrammed;
    if (!event.ledgerError.empty())
        return State::Unrecorded;
    switch (event.result.status) {
    case BoardStatus::Passed: return State::Passed;
    case BoardStatus::Failed: return State::Failed;
    case BoardStatus::Interrupted: return State::Interrupted;
    }
    return State::Failed;
}

// The parts add up: with reason "R" and ledger error "E" the status name is followed by ": R, but
// not recorded in the ledger: E".
std::string ResultText(const ProductionEvent& event)
{
    if (event.outcome == BoardOutcome::AlreadyProgrammed)
        return "already programmed, serial " + event.serial;
    std::string text = BoardStatusName(event.result.status);
    if (!event.result.reason.empty())
        text += ": " + event.result.reason;
    if (!event.ledgerError.empty())
        text += ", but not recorded in the ledger: " + event.ledgerError;
    return text;
}

std::string FinishedProgress(const BoardResult& result)
{
    std::string text = StrFormat("%zu of %zu blocks", result.blocksWritten, result.blocks);
    if (result.verify != VerifyOutcome::NotChecked)
        text += StrFormat(", verify %s", VerifyName(result.verify));
    return text;
}

} // namespace

void ProductionRows::Reset(const std::vector<BoardTarget>& boards, const std::vector<BoardLeftOut>& leftOut)
{
    m_rows.clear();
    // The size is read before the row is added, so the first board gets arrival 1. The boards left
    // out must come after this loop, or they would shift the numbers that Apply matches events by.
    for (const BoardTarget& board : boards)
        m_rows.push_back({board.device, board.where, {}, {}, "ready", State::Attached, 0, m_rows.size() + 1});
    for (const BoardLeftOut& board : leftOut)
        m_rows.push_back({board.device, {}, {}, {}, "left out: " + board.reason, State::LeftOut, 0, 0});
}

// Finds the row by arrival number rather than by device name, so a device that comes back under a
// new arrival gets a row of its own. The returned index stays valid until the next Reset, since
// rows are only appended.
std::size_t ProductionRows::Apply(const ProductionEvent& event, bool verify)
{
    auto row =
        std::find_if(m_rows.begin(), m_rows.end(), [&](const ProductionRow& r) { return r.arrival == event.arrival; });
    if (row == m_rows.end()) {
        m_rows.push_back({event.target.device, event.target.where, {}, {}, {}, State::Arrived, 0, event.arrival});
        // push_back may move the rows and invalidate the iterator, so it is taken afresh.
        row = m_rows.end() - 1;
    }
    // These three are overwritten by every kind of event; the device name stays as the row was
    // created.
    row->record = event.record;
    row->where = event.target.where;
    row->serial = event.serial;
    switch (event.kind) {
    case ProductionEvent::Kind::Arrived:
        row->state = State::Arrived;
        row->progress = "starting";
        row->result = "arrived";
        break;
    case ProductionEvent::Kind::Reserved:
        row->state = State::Reserved;
        row->progress = "waiting";
        row->result = "serial reserved";
        break;
    case ProductionEvent::Kind::Progress:
        row->state = State::Writing;
        row->progress = StrFormat("block %zu of %zu", event.result.blocksWritten, event.result.blocks);
        // Once the last block is written only the check remains: 8 of 8 reads "block 8 of 8,
        // verifying".
        if (verify && event.result.blocksWritten == event.result.blocks)
            row->progress += ", verifying";
        row->result = "programming";
        break;
    case ProductionEvent::Kind::Finished:
        row->state = StateOf(event);
        row->progress =
            event.outcome == BoardOutcome::AlreadyProgrammed ? "nothing written" : FinishedProgress(event.result);
        row->result = ResultText(event);
        break;
    }
    return static_cast<std::size_t>(row - m_rows.begin());
}

// Only boards still waiting change. Rows left out keep their reason, and boards already being
// written or finished keep what they say.
void ProductionRows::MarkNotProgrammed()
{
    for (ProductionRow& row : m_rows) {
        if (row.state != State::Attached && row.state != State::Reserved)
            continue;
        row.state = State::NotProgrammed;
        row.progress.clear();
        row.result = "not programmed";
    }
}

std::size_t ProductionRows::Count(State state) const
{
    return static_cast<std::size_t>(
        std::count_if(m_rows.begin(), m_rows.end(), [state](const ProductionRow& r) { return r.state == state; }));
}

} // namespace varnel
