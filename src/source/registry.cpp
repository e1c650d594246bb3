/*
 * Keeps the one ModuleRegistry, built on the first call to registry().
 */
#include "source/registry.hpp"

namespace tensimo {

ModuleRegistry& registry() {
    static ModuleRegistry instance;
    return instance;
}

}  // namespace tensimo
