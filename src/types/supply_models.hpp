#pragma once

#include <string_view>

namespace tensimo {

// How a supply is spoken to.
enum class SupplyFamily {
    korad,   // KA series: text commands with channel-1 forms ("VOUT1?"), "STATUS?" answers one byte
    kwr102,  // text commands without a channel ("VOUT?"), "OUT?" answers a number
    riden,   // Modbus RTU registers
};

// Register value / divisor = volts or amperes. The P models switch between two
// current ranges with register 20; 0 there is the fine range.
struct RidenScaling {
    double voltage = 100;
    double current = 100;         // the coarse range on the P models
    double fine_current = 0;      // 0: the model has one range only
    double fine_max_current = 0;  // highest preset current in the fine range
};

// Everything the module does differently from one supply model to the next.
struct SupplyModel {
    std::string_view name;  // as the "model" setting stores it and the property sheet lists it
    SupplyFamily family;
    int line_speed;       // serial baud; 0 takes the "baud" setting
    bool assert_dtr_rts;  // both modem lines asserted, or both cleared
    int quiet_gap_ms;     // a text reply without line feed is complete after this much silence
    bool lan;             // reachable over LAN/UDP; tells its address and port over its serial line
    bool output_control;  // START/STOP reads and switches its output
    bool presets;         // quick presets are written to it
    double max_preset_voltage;
    double max_preset_current;
    int current_decimals;  // of the text set-current command
    RidenScaling riden = {};
    // A clone sold under its own name: the model whose protocol and scaling it copies.
    std::string_view copies = {};
};

// The models the property sheet offers, in its order; a new model is one row here.
// Columns as in SupplyModel: name, family, line speed, DTR/RTS, quiet gap, LAN,
// START/STOP, presets, highest preset voltage and current, set-current decimals,
// RIDEN divisors (voltage, current, fine-range current, fine-range highest current),
// and for a clone the model it copies. The last word of a name is what the supply
// itself puts in its identity reply.
// clang-format off
inline constexpr SupplyModel supply_models[] = {
    {"KA3005P",  SupplyFamily::korad,  9600,   false, 25, false, true, true, 30, 5,     3},
    {"KA3005PS", SupplyFamily::korad,  9600,   false, 12, false, true, true, 30, 5,     3},
    {"KA3010P",  SupplyFamily::korad,  9600,   false, 12, false, true, true, 30, 9.999, 3},
    {"KA3010PS", SupplyFamily::korad,  9600,   false, 12, false, true, true, 30, 10,    2},
    {"KWR102",   SupplyFamily::kwr102, 115200, true,  12, true,  true, true, 30, 30,    3},
    {"RD6006",   SupplyFamily::riden,  0, false, 12, false, true, true, 60, 6,  3, {100, 1000}},
    {"RD6010",   SupplyFamily::riden,  0, false, 12, false, true, true, 60, 10, 3, {100, 100}},
    {"RD6012",   SupplyFamily::riden,  0, false, 12, false, true, true, 60, 12, 3, {100, 100}},
    {"RD6018",   SupplyFamily::riden,  0, false, 12, false, true, true, 60, 18, 3, {100, 100}},
    {"RD6024",   SupplyFamily::riden,  0, false, 12, false, true, true, 60, 24, 3, {100, 100}},
    {"RD6030",   SupplyFamily::riden,  0, false, 12, false, true, true, 60, 30, 3, {100, 100}},
    {"RD6006P",  SupplyFamily::riden,  0, false, 12, false, true, true, 60, 6,  3, {1000, 1000, 10000, 6}},
    {"RD6012P",  SupplyFamily::riden,  0, false, 12, false, true, true, 60, 12, 3, {1000, 1000, 10000, 6}},
    {"Tenma 72-2535",       SupplyFamily::korad, 9600, false, 25, false, true, true, 30, 3,  3, {}, "KA3005P"},
    {"Tenma 72-2540",       SupplyFamily::korad, 9600, false, 25, false, true, true, 30, 5,  3, {}, "KA3005P"},
    {"Tenma 72-2550",       SupplyFamily::korad, 9600, false, 25, false, true, true, 60, 3,  3, {}, "KA3005P"},
    {"Tenma 72-2705",       SupplyFamily::korad, 9600, false, 25, false, true, true, 30, 3,  3, {}, "KA3005P"},
    {"Tenma 72-2710",       SupplyFamily::korad, 9600, false, 12, false, true, true, 30, 9.999, 3, {}, "KA3010P"},
    {"RND 320-KA3005P",     SupplyFamily::korad, 9600, false, 25, false, true, true, 30, 5,  3, {}, "KA3005P"},
    {"Velleman PS3005D",    SupplyFamily::korad, 9600, false, 25, false, true, true, 30, 5,  3, {}, "KA3005P"},
    {"Velleman LABPS3005D", SupplyFamily::korad, 9600, false, 25, false, true, true, 30, 5,  3, {}, "KA3005P"},
    {"Stamos S-LS-31",      SupplyFamily::korad, 9600, false, 25, false, true, true, 30, 5,  3, {}, "KA3005P"},
};
// clang-format on

// The line speeds a RIDEN can be set to, as the property sheet offers them.
inline constexpr int riden_line_speeds[] = {9600, 19200, 38400, 57600, 115200};

// The row of a model name. A name not in the table (typed into a scene collection, or
// saved by a newer version) is polled by its family as the rest of the module always
// did: a name beginning with "RD" as a RIDEN with the common scaling, any other as a KA
// supply; neither takes presets, and such a KA supply is refused output control.
const SupplyModel& supply_model(std::string_view name);

// Whether two model names are read and scaled alike: the same row, or a clone and the
// model it copies (or two clones of one model).
bool same_behaviour(std::string_view a, std::string_view b);

}  // namespace tensimo
