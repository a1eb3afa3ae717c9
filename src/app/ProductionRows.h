#pragma once

#include "app/ProductionSetup.h"
#include "production/ProductionRun.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// One line of a production table: a board, where it sits, its serial, how far it is and how
// it ended, in words (a window adds colour by `state`, never instead of the words).
struct ProductionRow {
    enum class State {
        Attached,
        LeftOut,
        Arrived,
        Reserved,
        Writing,
        Passed,
        Failed,
        Interrupted,
        Unrecorded,
        AlreadyProgrammed,
        NotProgrammed
    };
    std::string device;
    std::string where;
    std::string serial;
    std::string progress;
    std::string result;
    State state = State::Attached;
    std::int64_t record = 0;   // the ledger's record once reserved
    std::uint64_t arrival = 0; // the run's arrival the row follows; 0 for a board left out
};

// The rows of a production table and how a run's events change them: a row per attached
// board for a run on all of them, a row per arrival for a run that takes boards as they come.
class ProductionRows {
public:
    // The attached boards before a run, arrivals 1, 2, ... in their order as a run on them
    // numbers them, and those another program holds, with its reason.
    void Reset(const std::vector<BoardTarget>& boards, const std::vector<BoardLeftOut>& leftOut = {});
    // Returns the index of the row the event changed.
    std::size_t Apply(const ProductionEvent& event, bool verify);
    // The run did not start (the ledger refused, the image is unusable): the boards it had
    // taken say "not programmed".
    void MarkNotProgrammed();

    const std::vector<ProductionRow>& Rows() const { return m_rows; }
    std::size_t Count(ProductionRow::State state) const;

private:
    std::vector<ProductionRow> m_rows;
};

} // namespace varnel
