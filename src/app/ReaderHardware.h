#pragma once

#include "platform/KernelBinding.h"
#include "reader/ReaderSettings.h"

#include <memory>

namespace varnel {

struct Backend;

// The settings value with the card reader's ids ("vvvv:pppp"); the built-in ids when unset.
inline constexpr const char* kReaderIdValue = "Reader/Id";

// The reader update's settings as the settings store has them; a malformed id is skipped with
// a line on stderr.
reader::ReaderSettings ConfiguredReaderSettings();

// The card reader's binding to the kernel's own drivers on the usb backend; null on any other
// backend, where nothing but the machine root binds the reader.
std::unique_ptr<KernelBinding> MakeReaderKernelBinding(const Backend& backend, const reader::ReaderSettings& settings);

} // namespace varnel
