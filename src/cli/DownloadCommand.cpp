// varnel-cli download DEVICE FILE: a firmware file into the device's 8051.
#include "cli/CliSession.h"

#include "device/OutputView.h"
#include "firmware/HexReader.h"
#include "firmware_ops/Download.h"
#include "panel/view/TolmView.h"
#include "platform/PrintableText.h"

#include <iostream>

namespace varnel::cli {

// Runs the download through the device's control panel, prints the panel's output, and only then
// turns the result into messages and a status, so the output is shown for failures too.
int RunDownload(CliSession& session)
{
    const std::string& device = session.options.arguments[0];
    const std::string& file = session.options.arguments[1];
    CTolmDoc* doc = session.OpenPanel(device);
    if (!doc)
        return kExitFailed;
    const DownloadFileResult result = DownloadFile(doc->View(), session.app.m_image, file);
    // The output is read after this wait, so that it includes what the panel writes until then.
    session.WaitForPanel(*doc);
    std::cout << PrintableLines(doc->Output().Text());
    if (result.declined) {
        std::cerr << "varnel-cli: " << Printable(file)
                  << ": nothing was downloaded (--ignore-checksums downloads such a file all the same)\n";
        return kExitFailed;
    }
    // The control panel sends whatever the reader stored; the terminal also says what it left.
    if (result.hexFile && result.segments == 0) {
        std::cerr << "varnel-cli: " << Printable(file) << ": no data record could be read; nothing was downloaded\n";
        return kExitFailed;
    }
    // Tested after the case without segments: a reader that stops at the very first line could
    // meet both, and this message speaks of records that were downloaded. Files that are not HEX
    // skip both tests and end with the session's outcome.
    if (result.hexFile && result.hexResult == kHexLoadFailed) {
        std::cerr << "varnel-cli: " << Printable(file)
                  << ": reading stopped at a line that is not a valid record (or the "
                     "end record is missing); only the records before it were downloaded\n";
        return kExitFailed;
    }
    return session.Outcome();
}

} // namespace varnel::cli
