#include "types/supply_models.hpp"

#include <algorithm>
#include <iterator>

namespace tensimo {
namespace {

// A row that the rest of the module cannot use stops the build instead of a poll.
constexpr bool usable(const SupplyModel& m) {
    const bool modbus = m.family == SupplyFamily::riden;
    const RidenScaling& r = m.riden;
    const bool line = modbus ? m.line_speed == 0 && r.voltage > 0 && r.current > 0 && r.fine_current >= 0 &&
                                   (r.fine_current == 0) == (r.fine_max_current == 0)
                             : m.line_speed > 0 && m.quiet_gap_ms > 0;
    const bool limits =
        !m.presets || (m.output_control && m.max_preset_voltage > 0 && m.max_preset_current > 0 &&
                       m.current_decimals >= 0 && m.current_decimals <= 3);
    return line && limits && (!m.lan || !modbus);
}

constexpr bool names_unique() {
    for (auto a = std::begin(supply_models); a != std::end(supply_models); ++a)
        if (a->name.empty() || std::find_if(a + 1, std::end(supply_models), [&](const SupplyModel& b) {
                                   return b.name == a->name;
                               }) != std::end(supply_models))
            return false;
    return true;
}

// A clone copies a model of the table and of its own family.
constexpr bool copies_a_model(const SupplyModel& m) {
    if (m.copies.empty())
        return true;
    return std::any_of(std::begin(supply_models), std::end(supply_models), [&](const SupplyModel& original) {
        return original.name == m.copies && original.copies.empty() && original.family == m.family;
    });
}

static_assert(std::all_of(std::begin(supply_models), std::end(supply_models), usable));
static_assert(std::all_of(std::begin(supply_models), std::end(supply_models), copies_a_model));
static_assert(names_unique());

// Rows for the names the table does not know (supply_model); same columns as the table.
// clang-format off
constexpr SupplyModel other_riden = {"", SupplyFamily::riden, 0,    false, 12, false, true,  false, 60, 0, 3};
constexpr SupplyModel other_korad = {"", SupplyFamily::korad, 9600, false, 12, false, false, false, 30, 0, 3};
// clang-format on

}  // namespace

const SupplyModel& supply_model(std::string_view name) {
    for (const SupplyModel& model : supply_models)
        if (model.name == name)
            return model;
    return name.starts_with("RD") ? other_riden : other_korad;
}

bool same_behaviour(std::string_view a, std::string_view b) {
    const auto original = [](std::string_view name) {
        const SupplyModel& row = supply_model(name);
        if (row.name.empty())
            return name;
        return row.copies.empty() ? row.name : row.copies;
    };
    return original(a) == original(b);
}

}  // namespace tensimo
