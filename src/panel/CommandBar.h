#pragma once

#include "panel/BarControl.h"
#include "panel/Observers.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

enum class BarKind { Toolbar, DialogBar };

// One position of a toolbar. A slot that carries a control is a separator of the control's
// width holding the control's id.
enum class SlotKind { Button, Separator, Control };

struct BarSlot {
    SlotKind kind = SlotKind::Separator;
    unsigned id = 0;
    int width = 0;                 // pixels; 0 for buttons and plain separators
    BarControl* control = nullptr; // the button itself, or the control placed over the slot
};

// A button or separator as a toolbar resource lists it (id 0: separator or a place for a
// control).
struct ResourceButton {
    unsigned id = 0;
    std::string_view face;
};

// The model of one command bar or dialog bar: its ids, caption, visibility and slots. The bar
// owns its buttons; the controls placed over slots belong to the frame.
class CommandBar {
public:
    using Observers = ObserverList<const CommandBar&>;

    CommandBar() = default;
    CommandBar(const CommandBar&) = delete;
    CommandBar& operator=(const CommandBar&) = delete;

    // Builds the bar from its resource: one slot per resource entry; buttons become
    // BarControls of kind Button showing their face.
    void Create(BarKind kind, unsigned windowId, unsigned resourceId, std::span<const ResourceButton> resource);
    bool IsCreated() const { return m_created; }

    BarKind Kind() const { return m_kind; }
    unsigned WindowId() const { return m_windowId; }

    // Shown when the bar floats; only the unary bar has one.
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string_view caption) { m_caption = std::string(caption); }

    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    Observers& VisibilityChanged() { return m_visibilityChanged; }

    const std::vector<BarSlot>& Slots() const { return m_slots; }
    // Turns slot i into a separator of the given width carrying id, with control over it.
    bool PlaceControl(int slot, unsigned id, int width, BarControl& control);
    // A control of a dialog bar (not laid out in slots).
    void AttachControl(BarControl& control) { m_dialogControls.push_back(&control); }

    // The button or control with this id, or null.
    BarControl* FindControl(unsigned id) const;

private:
    BarKind m_kind = BarKind::Toolbar;
    unsigned m_windowId = 0;
    unsigned m_resourceId = 0;
    bool m_created = false;
    bool m_visible = false;
    std::string m_caption;
    std::vector<BarSlot> m_slots;
    std::vector<std::unique_ptr<BarControl>> m_buttons;
    std::vector<BarControl*> m_dialogControls;
    Observers m_visibilityChanged;
};

} // namespace varnel
