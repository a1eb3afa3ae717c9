/*
 * Keeps the slots and visibility of one bar and finds its controls by id. Create has to run before
 * PlaceControl, which needs an existing slot, while dialog controls bypass the slots and are
 * searched after them. Slots hold raw pointers; only the buttons are owned here, through
 * m_buttons.
 */
#include "panel/CommandBar.h"

namespace varnel {

void CommandBar::Create(BarKind kind, unsigned windowId, unsigned resourceId, std::span<const ResourceButton> resource)
{
    m_kind = kind;
    m_windowId = windowId;
    m_resourceId = resourceId;
    m_slots.clear();
    m_buttons.clear();
    for (const ResourceButton& entry : resource) {
        BarSlot slot;
        slot.id = entry.id;
        if (entry.id != 0) {
            auto button = std::make_unique<BarControl>();
            button->Setup(entry.id, ControlKind::Button, 0);
            button->SetText(entry.face);
            slot.kind = SlotKind::Button;
            slot.control = button.get();
            m_buttons.push_back(std::move(button));
        }
        m_slots.push_back(slot);
    }
    m_created = true;
    SetVisible(true);
}

void CommandBar::SetVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    // The new state is stored before observers run, so they read the current value; setting an
    // unchanged value notifies nobody.
    m_visibilityChanged.Notify(*this);
}

bool CommandBar::PlaceControl(int slot, unsigned id, int width, BarControl& control)
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= m_slots.size())
        return false;
    BarSlot& target = m_slots[static_cast<std::size_t>(slot)];
    // The owned button is destroyed while the slot still identifies it; the assignment below then
    // replaces the stale pointer.
    if (target.kind == SlotKind::Button)
        std::erase_if(m_buttons, [&](const auto& b) { return b.get() == target.control; });
    target = {SlotKind::Control, id, width, &control};
    return true;
}

BarControl* CommandBar::FindControl(unsigned id) const
{
    for (const BarSlot& slot : m_slots)
        if (slot.control && slot.control->Id() == id)
            return slot.control;
    for (BarControl* control : m_dialogControls)
        if (control->Id() == id)
            return control;
    return nullptr;
}

} // namespace varnel
