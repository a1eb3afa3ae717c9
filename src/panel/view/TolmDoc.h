#pragma once

#include "panel/view/Document.h"

#include <functional>
#include <memory>

namespace varnel {

class AppContext;
class CTolmFrame;
class CTolmView;
class OutputView;

// A control panel document: the output text of one device's window, with the window's frame
// and view. It never asks to be saved before closing.
class CTolmDoc : public Document {
public:
    // Builds the frame; null when the window must not be created.
    static std::unique_ptr<CTolmDoc> Create(AppContext& app, std::unique_ptr<OutputView> output);
    ~CTolmDoc() override;

    bool SaveModified() override { return true; }

    CTolmFrame& Frame() { return *m_frame; }
    CTolmView& View() { return *m_view; }
    OutputView& Output() { return *m_output; }

private:
    CTolmDoc() = default;

    // Declared in this order so that the view goes first (cutting off late requests), then
    // the frame (warning about pending operations), then the text.
    std::unique_ptr<OutputView> m_output;
    std::unique_ptr<CTolmFrame> m_frame;
    std::unique_ptr<CTolmView> m_view;
};

// The control panel document type: "Tolm" in the File New list, new documents named
// "USB_Device_N" until their device names them.
class ControlPanelTemplate : public DocTemplate {
public:
    static constexpr const char* kTypeString = "\nUSB_Device_\nTolm\n\n\nTolm.Document\nTolm Document";

    explicit ControlPanelTemplate(AppContext& app);

    // The output view each new window gets; plain text unless the desktop window sets its own.
    std::function<std::unique_ptr<OutputView>()> makeOutputView;
    // Told once the new window's view exists, before its first update (the application wires
    // the commands of other layers here).
    std::function<void(CTolmDoc&)> onViewCreated;

    std::vector<CTolmDoc*> ControlPanels() const;

protected:
    std::unique_ptr<Document> CreateDocument() override;

private:
    AppContext& m_app;
};

} // namespace varnel
