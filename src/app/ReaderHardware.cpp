/*
 * Turns the stored card reader id into reader settings, and those settings into a kernel binding
 * on the usb backend.
 */
#include "app/ReaderHardware.h"

#include "app/AppSettings.h"
#include "app/BackendChoice.h"
#include "app/UserSettingsStore.h"
#include "platform/PrintableText.h"
#include "usb/UsbBackend.h"
#include "usb/UsbKernelBinding.h"

#include <QSettings>

#include <cstdio>

namespace varnel {

reader::ReaderSettings ConfiguredReaderSettings()
{
    reader::ReaderSettings settings;
    UserSettingsStore userSettings;
    QSettings& store = userSettings.Store();
    const QVariant stored = store.value(QString::fromLatin1(kReaderIdValue));
    // An unset value is no error: the settings go back as constructed, with no message.
    if (!stored.isValid())
        return settings;
    const std::string text = stored.toString().trimmed().toStdString();
    if (const auto id = ParseUsbId(text)) {
        // Both ids change together or not at all, so a malformed value cannot pair a stored vendor
        // with a built-in product.
        settings.vendorId = id->vendor;
        settings.productId = id->product;
    } else {
        std::fprintf(stderr, "varnel: ignoring \"%s\" in the settings value %s: not VVVV:PPPP\n",
                     ShortQuote(text).c_str(), kReaderIdValue);
    }
    return settings;
}

std::unique_ptr<KernelBinding> MakeReaderKernelBinding(const Backend& backend, const reader::ReaderSettings& settings)
{
    // Null here means that the backend has no kernel driver to bind or release, so callers must
    // test the result.
    if (!backend.usb)
        return nullptr;
    return std::make_unique<UsbKernelBinding>(backend.usb, UsbId{settings.vendorId, settings.productId});
}

} // namespace varnel
