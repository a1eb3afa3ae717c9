#pragma once

#include <string_view>

namespace varnel {

enum class FirmwareFileKind { IntelHex, RawImage, Neither };

// The kind of a firmware file from its name. The whole path counts, without regard to letter
// case, and ".hex" is looked for first: "old.hex/loader.bix" is Intel HEX.
FirmwareFileKind FirmwareFileKindOf(std::string_view path);

} // namespace varnel
