#pragma once

namespace tensimo {

// Address of a function exported by the running process or its libraries; null when absent.
void* find_loaded_symbol(const char* name);

}  // namespace tensimo
