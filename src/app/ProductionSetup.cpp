/*
 * Gathers what a production run needs before it starts: the ledger's location and the boards with
 * their places. Boards come either as a list of those that open now or as a source for those that
 * arrive later, and both word a place through PlaceIn, so the same board reads alike in either
 * kind of run.
 */
#include "app/ProductionSetup.h"

#include "app/BackendChoice.h"
#include "app/UsbHardware.h"
#include "app/UserSettingsStore.h"
#include "driver/VexaDriver.h"
#include "platform/DriverApi.h"
#include "production/Ledger.h"

#include <QSettings>

#include <map>

namespace varnel {

std::string LedgerLocation(const std::string& given)
{
    if (!given.empty())
        return given;
    UserSettingsStore settings; // the checked file every other reader of the settings uses
    // Trimming makes a setting of blanks count as not set.
    const QString configured = settings.Store().value(QString::fromLatin1(kLedgerSetting)).toString().trimmed();
    return configured.isEmpty() ? Ledger::DefaultLocation() : configured.toStdString();
}

namespace {

// Without hardware locations the map stays empty, and PlaceIn then words every number as "sim N".
std::map<unsigned, std::string> HardwarePlaces(const Backend& backend)
{
    std::map<unsigned, std::string> places;
    if (const auto usb = HardwareDeviceLocations(backend))
        places.insert(usb->begin(), usb->end());
    return places;
}

std::string PlaceIn(const std::map<unsigned, std::string>& places, unsigned number)
{
    const auto place = places.find(number);
    return place != places.end() ? place->second : "sim " + std::to_string(number);
}

} // namespace

std::string BoardPlace(const Backend& backend, unsigned number)
{
    return PlaceIn(HardwarePlaces(backend), number);
}

ProductionBoards ArrivingBoards(const Backend& backend)
{
    // The lambda keeps its own copy of the backend, as it is called after this function returns,
    // and looks the place up at each call, so boards that arrive later are found too.
    return {{}, backend.driver, [backend](unsigned number) { return BoardPlace(backend, number); }};
}

std::vector<BoardTarget> AttachedBoards(const Backend& backend, std::vector<BoardLeftOut>* leftOut)
{
    if (!backend)
        return {};
    // Read once for the whole list instead of once for each board.
    const std::map<unsigned, std::string> places = HardwarePlaces(backend);
    std::vector<BoardTarget> targets;
    for (const unsigned number : backend.driver->PresentNumbers()) {
        const std::string name = DeviceName(number);
        ScopedDriver probe(name);
        if (!probe.IsOpen()) {
            // The error is read straight after the failed open, before another driver call can
            // replace it.
            if (leftOut)
                leftOut->push_back({name, SystemErrorText(GetLastDriverError())});
            continue;
        }
        targets.push_back({name, PlaceIn(places, number)});
    }
    return targets;
}

} // namespace varnel
