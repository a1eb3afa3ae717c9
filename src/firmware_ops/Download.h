#pragma once

#include "firmware/EepromLayout.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel {

class CTolmView;
struct FirmwareImage;

// What a download made of the file itself (its operations report in the output view).
struct DownloadFileResult {
    bool hexFile = false;     // the file was opened and read as Intel HEX
    int hexResult = 0;        // LoadHexFile's result for it
    std::size_t segments = 0; // segments the reader stored, all of them sent
    bool declined = false;    // a faulty record was found and the user (or the terminal) said No
    std::string goneDevice;   // a request found this device gone: nothing after it was sent
};

// Downloads a firmware file into the 8051 of the view's current device: the download job over
// the panel's port, every step an operation sent with SendOp. The kind comes from the name
// (FirmwareFileKindOf):
//  - Intel HEX: read into `image` (the application's one firmware image); when a segment starts
//    at 0x2000 or above, the loader (m_strLoaderFileName) is downloaded first; then, in this
//    fixed order: the external segments as vendor request 0xA3, hold, the internal segments as
//    "Corvid Download", release. Each pass ends early once the frame's pending count reaches
//    m_nMaxPendingOps.
//  - raw image: its first 8192 bytes as one "Corvid Download" at address 0, between hold and
//    release.
// A HEX file with a malformed record or a wrong checksum is sent only when the user answers Yes
// to "Line N: ... Download anyway?" (or m_bIgnoreChecksums is set); otherwise nothing is sent
// and one output line says which file was not downloaded and why. A request that finds the
// device gone ends the download there.
// Hold and release are sent only with m_bAutoHoldRun. File problems and the reader's warnings go
// to WarnUser; failing operations report themselves in the output view and the download goes on.
// The loader is downloaded at most once per call: a HEX loader that itself reaches external
// memory gets no loader of its own, and is read into an image of its own so that the file it
// was loaded for keeps its segments.
DownloadFileResult DownloadFile(CTolmView& view, FirmwareImage& image, const std::string& path);

// The Corvid Download command: a file dialog starting at m_strDownloadFile; the chosen path is
// kept there and downloaded. Cancelling does nothing.
void OnIDC_DOWN_LOAD(CTolmView& view, FirmwareImage& image);

// The Load Monitor command: downloads m_strMonFileName; m_strDownloadFile stays as it was.
void OnLoadMonitor(CTolmView& view, FirmwareImage& image);

} // namespace varnel
