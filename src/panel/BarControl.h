#pragma once

#include "panel/Observers.h"

#include <string>
#include <string_view>
#include <vector>

namespace varnel {

enum class ControlKind {
    Button,
    Label,
    Edit,
    DropDownList,     // a fixed list: the text is the selected entry's
    EditableDropDown, // free text with a list of earlier texts
    ListBox,
};

// What changed in a control, passed to its observers.
enum class ControlChange { Text, Entries, Selection, Enabled, ReadOnly };

// The state of one control on a bar. The panel model owns it; widgets show it and report the
// user's actions to the frame, which changes it. Writes that leave a value as it was tell no
// observer.
class BarControl {
public:
    using Observers = ObserverList<const BarControl&, ControlChange>;

    BarControl() = default;
    BarControl(const BarControl&) = delete;
    BarControl& operator=(const BarControl&) = delete;

    // Sets what the control is; called once when its bar is built.
    void Setup(unsigned id, ControlKind kind, int width, int listHeight = 0);

    unsigned Id() const { return m_id; }
    ControlKind Kind() const { return m_kind; }
    int Width() const { return m_width; }
    int ListHeight() const { return m_listHeight; }

    // For a drop-down list the selected entry's text (empty without a selection).
    const std::string& Text() const;
    void SetText(std::string_view text);

    const std::vector<std::string>& Entries() const { return m_entries; }
    int EntryCount() const { return static_cast<int>(m_entries.size()); }
    // Entry i's text, empty when there is no entry i.
    std::string EntryText(int i) const;
    // Appends an entry; returns its index.
    int AddEntry(std::string_view text);
    bool DeleteEntry(int i);
    void ClearEntries();

    // First entry that begins with prefix, letter case ignored, searched from the entry after
    // `after` to the end and then from the start up to `after` (so every entry is looked at);
    // after = -1 searches from the start. -1 when none matches.
    int FindStringPrefix(int after, std::string_view prefix) const;

    int Selection() const { return m_selection; }
    // Selects entry i; an index with no entry clears the selection. For the drop-downs the
    // text becomes the entry's.
    void Select(int i);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);

    Observers& Changed() { return m_changed; }

private:
    void Notify(ControlChange change) { m_changed.Notify(*this, change); }

    unsigned m_id = 0;
    ControlKind m_kind = ControlKind::Label;
    int m_width = 0;
    int m_listHeight = 0;
    std::string m_text;
    std::vector<std::string> m_entries;
    int m_selection = -1;
    bool m_enabled = true;
    bool m_readOnly = false;
    Observers m_changed;
};

} // namespace varnel
