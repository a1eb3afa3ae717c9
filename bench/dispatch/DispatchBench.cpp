// Cost of a threaded "Get Device Desc" through the gateway against an inline one, on a
// zero-latency simulated board, and what 1,000 operations leave behind.
#include "device/OutputView.h"
#include "panel/AppContext.h"
#include "panel/TolmFrm.h"
#include "panel/view/TolmDoc.h"
#include "panel/view/TolmView.h"
#include "panel/view/UiThread.h"
#include "panel/view/WorkerThread.h"
#include "platform/DriverApi.h"
#include "platform/UserInterface.h"
#include "sim/SimBackend.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>

using namespace varnel;

namespace {

class SilentUi : public UserInterface {
public:
    MessageResult ShowMessage(const MessageBoxRequest&) override { return MessageResult::Ok; }
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest&) override { return std::nullopt; }
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }
};

double SecondsPerOp(CTolmDoc& doc, int separateThread, int count)
{
    doc.View().App().m_bSeparateThread = separateThread;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        doc.View().SendOp(Op::GetDeviceDesc);
        if (i % 64 == 0)
            doc.Output().ClearAll();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication qtApp(argc, argv);
    UiThread::Attach();
    SimOptions options;
    options.realisticTiming = false;
    std::string error;
    auto sim = MakeSimBackend(options, error);
    if (!sim) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    InstallDriverBackend(sim);

    SilentUi ui;
    AppContext app(ui);
    app.m_strDevList = "Vexa-0\n";
    ControlPanelTemplate panels(app);
    auto* doc = static_cast<CTolmDoc*>(panels.OpenNewDocument());

    constexpr int kOps = 1000;
    SecondsPerOp(*doc, 0, 100); // warm up
    const double inlineCost = SecondsPerOp(*doc, 0, kOps);
    const double threadedCost = SecondsPerOp(*doc, 1, kOps);

    // Workers end right after they signal; give the last ones a moment to return.
    for (int i = 0; i < 1000 && (LiveWorkerCount() > 0 || LiveRequestCount() > 0); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    std::printf("inline   Get Device Desc: %8.1f us/op\n", inlineCost * 1e6);
    std::printf("threaded Get Device Desc: %8.1f us/op\n", threadedCost * 1e6);
    std::printf("left behind after %d threaded ops: %d threads, %d requests, %zu handles, %d pending\n", kOps,
                LiveWorkerCount(), LiveRequestCount(), OpenDriverHandleCount(), doc->Frame().m_nPendingOps.load());
    std::printf("ratio threaded_over_inline_get_device_desc %.2f goal<=3\n", threadedCost / inlineCost);
    panels.CloseAllDocuments();
    InstallDriverBackend(nullptr);
    return 0;
}
