#pragma once

#include "device/OpRequest.h"
#include "panel/BarControl.h"
#include "panel/CommandBar.h"
#include "platform/DriverApi.h"
#include "platform/ZeroedBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class AppContext;

enum class BufferId { Bulk, Vendor, Iso };

inline constexpr std::size_t kBulkBufferSize = 8192;
inline constexpr std::size_t kVendorBufferSize = 8192;
inline constexpr std::size_t kIsoBufferSize = 1048576;
inline constexpr std::size_t kMaxLabels = 80;
inline constexpr int kLabelTopOffset = 4; // pixels a label sits below its slot's top edge

// The model of one control panel window: its command bars with every control's state, the
// pending-operations list, the three data buffers, the device-name table and the counters that
// operations work on. Widgets show it and report the user's actions to it; the dispatcher reads
// request parameters from its controls by id. Everything runs on the user-interface thread,
// except that worker threads lower m_nPendingOps.
//
// Create with std::make_unique: the frame is large and its controls are observed by address.
class CTolmFrame : public OpSender {
public:
    explicit CTolmFrame(AppContext& app);
    // Closes the window if Close() has not (see Close).
    ~CTolmFrame();
    CTolmFrame(const CTolmFrame&) = delete;
    CTolmFrame& operator=(const CTolmFrame&) = delete;

    AppContext& App() { return m_app; }

    // ---- Creation -------------------------------------------------------------------------
    enum class CreatePart { Frame, Toolbar, DialogBar, ComboBox };
    // Asked before each part is made (id: window id of a bar, control id of a combo box, 0 for
    // the frame); false makes that part fail. Lets tests refuse any step.
    using CreateHook = std::function<bool(CreatePart part, unsigned id)>;
    void SetCreateHook(CreateHook hook) { m_createHook = std::move(hook); }

    // Builds the bars in their fixed order. 0 on success; -1 when a part cannot be made (a
    // combo box that cannot be made refuses the window too).
    int Create();

    // Closing: warns once when operations are still pending. The window closes anyway; the
    // frame is then dropped by its owner.
    void Close();

    // While the frame lives the token's target lives; a worker that outlives the window can
    // test it (on the user-interface thread) and drop its output.
    std::weak_ptr<const void> AliveToken() const { return m_alive; }

    // ---- Bars and controls ----------------------------------------------------------------
    // Fills m_pOpBars and applies the pop-up rule: with m_bPopUpBars only the bar of the
    // selected operation is shown, otherwise all bars of the table.
    void ShowOpBars();
    // The bar with this window id, or null.
    CommandBar* FindBar(unsigned windowId) const;
    // Any control of the window by id (bars and the pending list), or null.
    BarControl* FindControl(unsigned id);
    // A control of the bar of an operation, as the dispatcher looks them up; null when the
    // operation has no bar or the bar no such control.
    BarControl* FindOpControl(OpType op, unsigned id);
    // Every bar, in creation order (the operations bar first, the pending bar after Reset).
    std::vector<CommandBar*> Bars();

    // Notifications of the controls. They return false for ids with no handler.
    void OnSelChangeOp();
    void OnSelChangeDev();
    bool OnEditChange(unsigned id);
    bool OnSelChange(unsigned id);

    // The user typed into or chose from a control: refused (false) for a disabled or read-only
    // control; otherwise the state changes and the control's notification runs.
    bool UserEditText(unsigned id, std::string_view text);
    bool UserSelect(unsigned id, int index);

    // ---- View menu and availability -------------------------------------------------------
    // Shows or hides the bar whose window id is the command id. False (nothing done) when this
    // window has no such bar; the main window answers its own ids (toolbar 59392, status bar
    // 59393, USB devices bar 59403) itself.
    bool OnViewToggle(unsigned id);
    bool IsViewChecked(unsigned id) const;

    // The availability rule of the control panel's commands: every bar command and "Abort all
    // pending Ops" are unavailable, Load EEPROM is available; nothing for ids without a rule.
    // With allCommands (the full control panel) every one of them is available.
    static std::optional<bool> CommandAvailability(unsigned id, bool allCommands = false);
    static bool IsCommandAvailable(unsigned id, bool allCommands = false)
    {
        return CommandAvailability(id, allCommands).value_or(true);
    }
    // Brings the buttons and the bar fields in line with the application's m_bAllCommands: the
    // buttons by their availability, the edit fields and drop-downs enabled only in the full
    // panel. Read-only states are the parsers' and stay as they are.
    void ApplyCommandAvailability();

    // ---- Data fields and buffers ----------------------------------------------------------
    // The vendor and bulk "Hex Bytes" fields into their buffers, adjusting the length fields.
    void ParseVendorData();
    void ParseBulkData();

    std::span<std::uint8_t> Buffer(BufferId id);
    std::span<const std::uint8_t> Buffer(BufferId id) const;
    std::span<std::uint8_t> BulkBuffer() { return Buffer(BufferId::Bulk); }
    std::span<std::uint8_t> VendorBuffer() { return Buffer(BufferId::Vendor); }
    std::span<std::uint8_t> IsoBuffer() { return Buffer(BufferId::Iso); }
    // Bounded copies out of and into a buffer; they return the bytes copied (cut at its end).
    std::size_t ReadBuffer(BufferId id, std::size_t offset, std::span<std::uint8_t> out) const;
    std::size_t WriteBuffer(BufferId id, std::size_t offset, std::span<const std::uint8_t> bytes);

    // ---- Pending operations and lists -----------------------------------------------------
    // Numbers the request and lists its pending line.
    void OpStart(OpRequest& request);
    // Removes the request's pending line and appends its output to its output view.
    void OpDone(OpRequest& request);
    // Rebuilds the bulk, isochronous and reset pipe lists from the application's pipe table.
    void UpdatePipeLists();
    // Rebuilds the device selector and m_strDevNames from the application's device-name list.
    // The selection and m_nCurDev are left to the caller.
    void UpdateDevList();
    // The name in slot m_nCurDev; empty when there is none.
    std::string GetCurrentDeviceName() const;
    // Makes device i current: m_nCurDev, the selector's entry, then the title hook with the
    // device name (the document/view layer sets the title and redraws). Indexes outside the
    // device table are ignored.
    void SelectDevice(int i);
    using TitleHook = std::function<void(const std::string& title)>;
    void SetTitleHook(TitleHook hook) { m_titleHook = std::move(hook); }

    // ---- State, by the names the other layers use ------------------------------------------
    std::array<std::string, kDeviceNumbers> m_strDevNames;
    std::atomic<int> m_nPendingOps{0};
    std::int32_t m_nNextOpIndex = 0;
    CommandBar m_wndDlgMain;
    CommandBar m_wndTBarOps;
    BarControl m_wndComboOps;
    BarControl m_wndComboDev;
    int m_nCurDev = 0;
    CommandBar m_wndTBarVen;
    BarControl m_wndVenReq, m_wndVenValue, m_wndVenIndex, m_wndVenLength;
    BarControl m_wndVenDir, m_wndVenData;
    CommandBar m_wndTBarIso;
    BarControl m_wndIsoPipe;
    BarControl m_wndIsoPackets, m_wndIsoSize, m_wndIsoBuffers, m_wndIsoFrames;
    CommandBar m_wndTBarBlk;
    BarControl m_wndBlkPipe;
    BarControl m_wndBlkLength;
    BarControl m_wndBlkData;
    CommandBar m_wndTBarRes;
    BarControl m_wndResPipe;
    CommandBar m_wndTBarUna;
    CommandBar m_wndTBarCfg;
    BarControl m_wndCfgInterface, m_wndCfgAltSetting;
    std::array<CommandBar*, Op::kCount> m_pOpBars{};
    BarControl m_wndPendingList;
    int m_nLabels = 0;
    std::vector<std::unique_ptr<BarControl>> m_pLabels; // owned; at most kMaxLabels

private:
    bool Allowed(CreatePart part, unsigned id) const;
    bool CreateToolbar(CommandBar& bar, unsigned windowId, unsigned resourceId, const char* memberName);
    bool CreateOpsBar();
    bool CreateVendorBar();
    bool CreateIsoBar();
    bool CreateBulkBar();
    bool CreateResetBar();
    bool CreateConfigBar();
    bool CreatePendingBar();
    void AddBarLabel(CommandBar& bar, int slot, unsigned id, int width, std::string_view text);
    void AddBarEdit(CommandBar& bar, int slot, unsigned id, int width, std::string_view text, BarControl& edit);
    bool AddBarCombo(CommandBar& bar, int slot, unsigned id, int width, int listHeight, ControlKind kind,
                     BarControl& combo);
    void ApplyPopUpRule();
    bool DirectionIsIn() const;
    // The buffer of an id, for the const and non-const frame alike.
    template <typename Frame>
    static auto BufferOf(Frame& frame, BufferId id) -> decltype(frame.m_BulkBuffer.Bytes())
    {
        switch (id) {
        case BufferId::Bulk: return frame.m_BulkBuffer.Bytes();
        case BufferId::Vendor: return frame.m_VendorBuffer.Bytes();
        case BufferId::Iso: return frame.m_IsoBuffer.Bytes();
        }
        return {};
    }

    AppContext& m_app;
    // Every bar in creation order: the operations bar, Unary, Vendor, Iso, Bulk, Reset, the
    // pending-operations bar, Set Interface.
    const std::array<CommandBar*, 8> m_allBars;
    CreateHook m_createHook;
    TitleHook m_titleHook;
    bool m_closed = false;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
    ZeroedBuffer m_BulkBuffer;
    ZeroedBuffer m_VendorBuffer;
    ZeroedBuffer m_IsoBuffer;
};

} // namespace varnel
