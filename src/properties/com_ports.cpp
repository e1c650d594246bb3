/*
 * Builds the choices for a COM port list by probing port names against a DeviceTree, describing
 * those present and adding the saved port if the probe did not list it. com_port_caption turns one
 * choice into display text.
 */
#include "properties/com_ports.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "types/messages.hpp"

namespace tensimo {

std::vector<std::string> available_com_ports(const DeviceTree& tree) {
    std::vector<std::string> names;
    // Windows numbers ports up to 256; on Linux only 1-96 map to devices.
    for (int number = 1; number <= 256; ++number) {
        std::string name = "COM" + std::to_string(number);
        if (com_port_present(name, tree))
            names.push_back(std::move(name));
    }
    return names;
}

std::vector<ComPortChoice> com_port_choices(const std::string& saved, const DeviceTree& tree) {
    std::vector<ComPortChoice> choices;
    for (std::string& name : available_com_ports(tree)) {
        // Read before the push_back below, which moves name away.
        std::string description = com_port_description(name, tree);
        choices.push_back({std::move(name), std::move(description), true});
    }
    const std::string value = com_port_value(saved);
    const bool listed = std::any_of(choices.begin(), choices.end(),
                                    [&](const ComPortChoice& choice) { return choice.value == value; });
    // Presence is checked again rather than taken as false, because the saved value may name a
    // port outside the COM1 to COM256 probed above.
    if (!value.empty() && !listed)
        choices.push_back({value, {}, com_port_present(value, tree)});
    return choices;
}

std::string com_port_caption(const ComPortChoice& choice, std::string_view language) {
    // Absence comes first, so an absent port shows that note even if it has a description.
    if (!choice.present)
        return choice.value + com_caption_mark + translate(language, messages::port_absent);
    if (choice.description.empty())
        return choice.value;
    return choice.value + com_caption_mark + choice.description;
}

}  // namespace tensimo
