// varnel-cli download DEVICE FILE: a firmware file into the device's 8051.
#include "cli/CliSession.h"

#include "device/OutputView.h"
#include "firmware/Download.h"
#include "panel/view/TolmView.h"

#include <iostream>

namespace varnel::cli {

int RunDownload(CliSession& session)
{
    const std::string& device = session.options.arguments[0];
    const std::string& file = session.options.arguments[1];
    CTolmDoc* doc = session.OpenPanel(device);
    if (!doc)
        return kExitFailed;
    DownloadFile(doc->View(), session.app.m_image, file);
    session.WaitForPanel(*doc);
    std::cout << doc->Output().Text();
    return session.Outcome();
}

} // namespace varnel::cli
