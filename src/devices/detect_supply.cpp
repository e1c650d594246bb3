/*
 * Finds out which supply is on a serial port by reopening the bus with trial settings and asking
 * for an identity. The text-protocol question goes first, and the Modbus register read follows
 * only when it brought no named model. Both probes work on the one Bus under its lock, and the
 * connection is closed before the result is returned.
 */
#include "devices/detect_supply.hpp"

#include <exception>
#include <vector>

#include "devices/identity_read.hpp"
#include "types/supply_models.hpp"

namespace tensimo {
namespace {

// The line opened as a supply of this model (its line speed, modem lines and quiet gap) would be.
bool open_as(Bus& bus, const SupplyLine& line, const char* model, int baud) {
    // The caller's line is copied, so the trial model, speed and transport never reach it.
    SupplyLine probe = line;
    probe.mode = SourceMode::direct;
    probe.transport = Transport::serial;
    probe.set_model(model);
    probe.baud = baud;
    bus.close();
    try {
        bus.open(probe);
        return true;
    } catch (const std::exception&) {
        bus.close();
        return false;
    }
}

std::optional<DetectedSupply> probe_korad(Bus& bus, const SupplyLine& line) {
    // The KA supplies talk at 9600 baud, the KWR102 at 115200 with its modem lines up.
    for (const char* model : {"KA3005P", "KWR102"}) {
        // A port that will not open ends this probe at once, while a silent supply only moves it
        // on to the next model.
        if (!open_as(bus, line, model, 0))
            return std::nullopt;
        const std::optional<SupplyIdentity> identity = ask_korad_identity(bus);
        if (identity && !identity->model.empty())
            return DetectedSupply{identity->model, supply_model(identity->model).line_speed, line.slave,
                                  *identity};
    }
    return std::nullopt;
}

std::optional<DetectedSupply> probe_riden(Bus& bus, const SupplyLine& line) {
    std::vector<int> speeds = {115200, 9600};
    // The two speeds already queued are skipped here, so neither is tried a second time.
    for (int speed : riden_line_speeds)
        if (speed != 115200 && speed != 9600)
            speeds.push_back(speed);
    std::vector<int> slaves = {1};
    if (line.slave != 1)
        slaves.push_back(line.slave);
    for (int speed : speeds) {
        if (!open_as(bus, line, "RD6006", speed))
            return std::nullopt;
        for (int slave : slaves) {
            const std::optional<SupplyIdentity> identity = ask_riden_identity(bus, slave);
            if (identity && !identity->model.empty())
                return DetectedSupply{identity->model, speed, slave, *identity};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<DetectedSupply> detect_supply(Bus& bus, const SupplyLine& line) {
    std::lock_guard guard(bus.lock);
    std::optional<DetectedSupply> found = probe_korad(bus, line);
    if (!found)
        found = probe_riden(bus, line);
    bus.close();
    return found;
}

}  // namespace tensimo
