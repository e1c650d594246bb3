#pragma once

#include <string>
#include <utility>

#include "types/connection_modes.hpp"
#include "types/settings.hpp"
#include "types/supply_models.hpp"

namespace tensimo {

// What the drivers need of a source's settings to reach its supply and talk to it:
// the connection, the model (its protocol, line speed and quirks), the RIDEN slave
// address, and whether the set-points are read along with the measurements (for
// the tiles, or for the readings file, which has columns for them).
struct SupplyLine {
    SourceMode mode = SourceMode::direct;
    Transport transport = Transport::serial;
    std::string com;
    std::string ip;
    int port = 0;
    int slave = 1;
    int baud = 115200;
    bool read_setpoints = false;
    // A RIDEN's temperature and its charge and energy counters, read in a request of
    // their own at most once a second, for the energy line, the details or the file.
    bool read_panel_extras = false;

    SupplyLine() = default;
    // Every settings record names a line, so settings stand wherever a line is asked for.
    SupplyLine(const SourceSettings& s)  // NOLINT(google-explicit-constructor)
        : mode(s.mode),
          transport(s.transport),
          com(s.com),
          ip(s.ip),
          port(s.port),
          slave(s.slave),
          baud(s.baud),
          read_setpoints(s.show_setpoints || s.save_readings),
          read_panel_extras(s.show_energy || s.show_supply_details || s.save_readings),
          model_(s.model),
          row_(&supply_model(model_)) {}

    // The model's name as the settings hold it, and its row of the model table:
    // looked up once when the line is made or given another model, so that no
    // exchange on the line looks its model up by name.
    const std::string& model() const { return model_; }
    const SupplyModel& model_row() const { return *row_; }
    void set_model(std::string name) {
        model_ = std::move(name);
        row_ = &supply_model(model_);
    }

private:
    std::string model_;
    const SupplyModel* row_ = &supply_model(model_);
};

}  // namespace tensimo
