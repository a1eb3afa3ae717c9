/*
 * Holds a bar control's text, entry list and selected index, and tells observers which of them
 * changed. A fixed drop-down list derives its text from the selection, while the other kinds store
 * their own. In an editable drop-down the two are linked both ways: selecting an entry copies its
 * text, and typing something else drops the selection. Setters compare with the current value
 * first, so a repeated write notifies nobody.
 */
#include "panel/BarControl.h"

#include "panel/TextMatch.h"

namespace varnel {

namespace {
// Text() returns a reference, so the empty case needs a string that outlives the call.
const std::string kNoText;
}

void BarControl::Setup(unsigned id, ControlKind kind, int width, int listHeight)
{
    m_id = id;
    m_kind = kind;
    m_width = width;
    m_listHeight = listHeight;
}

const std::string& BarControl::Text() const
{
    if (m_kind == ControlKind::DropDownList)
        return m_selection >= 0 ? m_entries[static_cast<std::size_t>(m_selection)] : kNoText;
    return m_text;
}

void BarControl::SetText(std::string_view text)
{
    if (m_kind == ControlKind::DropDownList)
        return; // a fixed list shows its selection only
    if (m_text == text)
        return;
    m_text = std::string(text);
    // Typed text that is not the selected entry any more leaves no entry selected, so that
    // whoever reads "the selected entry, else the text" reads what is shown.
    const bool deselect =
        m_kind == ControlKind::EditableDropDown && m_selection >= 0 && EntryText(m_selection) != m_text;
    // The selection is dropped before the Text notification, so an observer called there already
    // finds it consistent with the new text.
    if (deselect)
        m_selection = -1;
    Notify(ControlChange::Text);
    if (deselect)
        Notify(ControlChange::Selection);
}

std::string BarControl::EntryText(int i) const
{
    if (i < 0 || i >= EntryCount())
        return {};
    return m_entries[static_cast<std::size_t>(i)];
}

int BarControl::AddEntry(std::string_view text)
{
    m_entries.emplace_back(text);
    Notify(ControlChange::Entries);
    return EntryCount() - 1;
}

bool BarControl::DeleteEntry(int i)
{
    if (i < 0 || i >= EntryCount())
        return false;
    m_entries.erase(m_entries.begin() + i);
    Notify(ControlChange::Entries);
    // Indexes after the removed entry shift down by one: with entry 3 selected, deleting entry 1
    // leaves selection 2, and deleting entry 3 leaves none.
    if (m_selection == i) {
        m_selection = -1;
        Notify(ControlChange::Selection);
    } else if (m_selection > i) {
        --m_selection; // the same entry stays selected
        Notify(ControlChange::Selection);
    }
    return true;
}

void BarControl::ClearEntries()
{
    if (m_entries.empty() && m_selection < 0)
        return;
    m_entries.clear();
    Notify(ControlChange::Entries);
    if (m_selection >= 0) {
        m_selection = -1;
        Notify(ControlChange::Selection);
    }
}

int BarControl::FindStringPrefix(int after, std::string_view prefix) const
{
    const int n = EntryCount();
    if (n == 0)
        return -1;
    // With four entries and after = 2 the search visits 3, 0, 1, 2; with after = 3, start is 4 and
    // the modulo wraps it to 0.
    const int start = (after < 0 || after >= n) ? 0 : after + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (StartsWithNoCase(m_entries[static_cast<std::size_t>(i)], prefix))
            return i;
    }
    return -1;
}

// Clearing the selection of an editable drop-down keeps its text. A fixed list reports only
// Selection, although its shown text changes with it.
void BarControl::Select(int i)
{
    const int selection = (i >= 0 && i < EntryCount()) ? i : -1;
    // Both values change before anyone is told, so observers never see them disagree.
    const bool textChanges =
        m_kind == ControlKind::EditableDropDown && selection >= 0 && m_text != EntryText(selection);
    const bool selectionChanges = selection != m_selection;
    if (textChanges)
        m_text = EntryText(selection);
    m_selection = selection;
    if (textChanges)
        Notify(ControlChange::Text);
    if (selectionChanges)
        Notify(ControlChange::Selection);
}

void BarControl::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Notify(ControlChange::Enabled);
}

void BarControl::SetReadOnly(bool readOnly)
{
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    Notify(ControlChange::ReadOnly);
}

} // namespace varnel
